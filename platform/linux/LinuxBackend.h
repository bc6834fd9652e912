#pragma once

// Every header of this folder includes this one first. The folder belongs to the platform
// library: only the library itself and the tests and benchmarks that link
// dravenloop_platform_linux_internals have it on their include path, and only they are built
// with DRAVENLOOP_PLATFORM_INTERNALS. A header of it reached from anywhere else (as
// "linux/<name>.h" through the platform folder) stops the build here.
#ifndef DRAVENLOOP_PLATFORM_INTERNALS
#error "A header of the Linux backends, for the platform library and its tests only: use the seams of the platform folder"
#endif
