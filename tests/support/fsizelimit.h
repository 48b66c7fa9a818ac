#pragma once
// A full disk as the kernel makes it: while one of these lives, no regular
// file of the process grows past the limit (a write that would cross it is
// cut short, the next one fails with EFBIG), and SIGXFSZ is ignored so the
// refusal comes back as a failed write instead of ending the process. The
// limit and the signal's handling are given back when it goes.

#include <sys/resource.h>

#include <csignal>
#include <cstdint>

class tfilesizelimit
{
public:
    explicit tfilesizelimit(std::uint64_t bytes)
    {
        fok = ::getrlimit(RLIMIT_FSIZE, &fold) == 0;
        fhandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = fold;
        limit.rlim_cur = rlim_t(bytes);
        fok = fok && ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~tfilesizelimit() { lift(); }
    tfilesizelimit(const tfilesizelimit&) = delete;
    tfilesizelimit& operator=(const tfilesizelimit&) = delete;

    bool active() const { return fok && !flifted; }
    // Space is back.
    void lift()
    {
        if (flifted)
            return;
        flifted = true;
        ::setrlimit(RLIMIT_FSIZE, &fold);
        std::signal(SIGXFSZ, fhandler);
    }

private:
    rlimit fold{};
    void (*fhandler)(int) = SIG_DFL;
    bool fok = false;
    bool flifted = false;
};
