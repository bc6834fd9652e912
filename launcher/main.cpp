#include "QpaPlatform.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    gpChooseQpaPlatform();
    QApplication application(argc, argv);
    return 0;
}
