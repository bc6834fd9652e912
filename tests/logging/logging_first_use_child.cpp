// logging_first_use_child
// Eight threads wait at one barrier and then ask the logging library for a model, for the first
// time in this process: four for the default model, four for the model named "named". Prints
// "<default models> <named models>", the number of different models each group got, and
// "same" when the models the threads got are the ones the main thread gets afterwards
// ("differ" otherwise).
#include "TQLoggerModel.h"

#include <pthread.h>

#include <array>
#include <cstdio>
#include <set>
#include <thread>
#include <vector>

namespace {

constexpr int kThreads = 8;

} // namespace

int main()
{
    pthread_barrier_t barrier;
    pthread_barrier_init(&barrier, nullptr, kThreads);
    std::array<TQLoggerModel *, kThreads> models{};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&barrier, &models, i] {
            const QString name = i % 2 ? QStringLiteral("named") : QString();
            pthread_barrier_wait(&barrier);
            models[size_t(i)] = TQLoggerModel::mpGetInstance(name);
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    pthread_barrier_destroy(&barrier);

    std::set<TQLoggerModel *> defaults, named;
    for (int i = 0; i < kThreads; ++i)
        (i % 2 ? named : defaults).insert(models[size_t(i)]);
    const bool same = *defaults.begin() == TQLoggerModel::mpGetInstance(QString())
                      && *named.begin() == TQLoggerModel::mpGetInstance(QStringLiteral("named"));
    std::printf("%zu %zu %s\n", defaults.size(), named.size(), same ? "same" : "differ");
    return 0;
}
