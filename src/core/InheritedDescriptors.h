#pragma once
// For the station's helper programs, at their start: the station may hold
// descriptors that a library opened without close-on-exec (sockets,
// databases, files); none of them is a helper's business, and none may be
// kept open by a process that reads or draws whatever a file asks for.
// Plain POSIX, so that a helper without Qt can use it.
#include <dirent.h>
#include <unistd.h>

#include <cstdlib>
#include <iterator>

inline void closeInheritedDescriptors() {
    if (::close_range(3, ~0U, 0) == 0)
        return;
    // A kernel without close_range: those /proc lists, gathered a batch at a
    // time so that the listing's own descriptor is not closed under it.
    for (;;) {
        DIR* dir = ::opendir("/proc/self/fd");
        if (!dir) {
            const long most = ::sysconf(_SC_OPEN_MAX);
            for (long fd = 3; fd < (most > 0 ? most : 1024); ++fd)
                ::close(int(fd));
            return;
        }
        const int own = ::dirfd(dir);
        int batch[256];
        int count = 0;
        while (const dirent* entry = ::readdir(dir)) {
            const int fd = std::atoi(entry->d_name);
            if (fd > 2 && fd != own && count < int(std::size(batch)))
                batch[count++] = fd;
        }
        ::closedir(dir);
        if (count == 0)
            return;
        for (int i = 0; i < count; ++i)
            ::close(batch[i]);
    }
}
