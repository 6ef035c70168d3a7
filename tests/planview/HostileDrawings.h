#pragma once

#include <QByteArray>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <zlib.h>

// Drawings that are small on disk, within every byte bound, and cost an SVG
// renderer gigabytes or endless work.
namespace hostile {

// Deflates `in` into the stream and flushes it with `flush` (to a byte
// boundary with Z_SYNC_FLUSH, to its end with Z_FINISH).
inline QByteArray deflateMore(z_stream& zs, const QByteArray& in, int flush) {
    QByteArray out;
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.constData()));
    zs.avail_in = uInt(in.size());
    char chunk[1 << 16];
    do {
        zs.next_out = reinterpret_cast<Bytef*>(chunk);
        zs.avail_out = sizeof chunk;
        deflate(&zs, flush);
        out.append(chunk, qsizetype(sizeof chunk - zs.avail_out));
    } while (zs.avail_out == 0 || zs.avail_in > 0);
    return out;
}

// A gzip stream of `text`.
inline QByteArray gzip(const QByteArray& text) {
    z_stream zs{};
    deflateInit2(&zs, 9, Z_DEFLATED, 16 + MAX_WBITS, 9, Z_DEFAULT_STRATEGY);
    const QByteArray out = deflateMore(zs, text, Z_FINISH);
    deflateEnd(&zs);
    return out;
}

inline QByteArray svg(const QByteArray& attributes, const QByteArray& body) {
    return "<svg xmlns='http://www.w3.org/2000/svg' " + attributes + ">" + body + "</svg>";
}

// 100,000 segments back and forth over one unit, dashed every 0.0001 and drawn
// at 2000 x 1500: the dashes of a path that stays within a small square are
// never given up as too dense, and there are a billion of them.
inline QByteArray endlessDashes() {
    return gzip(svg("width='2000' height='1500' viewBox='0 0 2 1.5'",
                    "<path d='M0 0" + QByteArray(" l1 0 l-1 0").repeated(50000) +
                        "' stroke='black' stroke-dasharray='0.0001' fill='none'/>"));
}

// One filled path of 5.4 million segments, each crossing every row of the
// image: the filling works on every segment for every row.
inline QByteArray endlessFill() {
    return gzip(svg("width='2000' height='1500' viewBox='0 0 5400000 9'",
                    "<path d='M0 0l" + QByteArray("1 9 1-9 ").repeated(2'700'000) + "z' fill='black'/>"));
}

// As many copies of one element as 32 MB of text holds.
inline QByteArray manyElements(const QByteArray& element) {
    const QByteArray head = "width='2000' height='1500'";
    const qsizetype room = (32 << 20) - svg(head, {}).size();
    return gzip(svg(head, element.repeated(room / element.size())));
}

// Ends the test program when a test is still running after `seconds`: code
// that holds the thread it runs on (a drawing without end) fails the test
// rather than hang the suite.
class HangGuard {
public:
    explicit HangGuard(int seconds, const char* what) : m_what(what) {
        m_thread = std::thread([this, seconds] {
            std::unique_lock<std::mutex> lock(m_mutex);
            if (!m_ended.wait_for(lock, std::chrono::seconds(seconds), [this] { return m_done; })) {
                std::fprintf(stderr, "Still running after %d s: %s\n", seconds, m_what);
                std::fflush(stderr);
                std::_Exit(3);
            }
        });
    }
    ~HangGuard() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_done = true;
        }
        m_ended.notify_all();
        m_thread.join();
    }
    HangGuard(const HangGuard&) = delete;
    HangGuard& operator=(const HangGuard&) = delete;

private:
    const char* m_what;
    std::mutex m_mutex;
    std::condition_variable m_ended;
    bool m_done = false;
    std::thread m_thread;
};

} // namespace hostile
