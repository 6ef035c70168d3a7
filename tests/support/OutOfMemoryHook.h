#pragma once

#include <QString>
#include <new>

// Makes a reader run out of memory, through the test hook `SetHook` installs,
// on each file or part whose name is `name` (with `endsWith`, whose name ends
// in it), for as long as it is held. The hook is a plain function, so what it
// matches is kept per kind of hook.
template <auto SetHook> class OutOfMemoryOn {
public:
    explicit OutOfMemoryOn(const char* name, bool endsWith = false) {
        s_name = name;
        s_endsWith = endsWith;
        SetHook([](const QString& opened) {
            const QLatin1String name(s_name);
            if (s_endsWith ? opened.endsWith(name) : opened == name)
                throw std::bad_alloc();
        });
    }
    ~OutOfMemoryOn() { SetHook(nullptr); }
    OutOfMemoryOn(const OutOfMemoryOn&) = delete;
    OutOfMemoryOn& operator=(const OutOfMemoryOn&) = delete;

private:
    static inline const char* s_name = "";
    static inline bool s_endsWith = false;
};
