#pragma once
// The export encoder: one conversion task fed by a read-packet callback with
// packets of the players' form (8-byte little-endian stamp in ms, then one
// H.264 access unit). It decodes them, hands every picture (RGB32, at the
// output size) to an output hook that may draw on it (pictures the hook would
// leave alone skip RGB32 and go to the encoder as decoded), and writes the pictures
// at a constant frame rate (repeating or dropping by their stamps) through
// libavcodec and libavformat into the output file. The task is described by
// option texts ("-f packetinput -input_type h264 ...", "-c:v mpeg4 -s 704x576
// -r 25 -q:v 1"), so the formats stay a table of texts.

#include <QImage>
#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class avideodecoder;

// What an output option text asks for.
struct avideoexportoutput
{
    QString codec;            // "mpeg4", "flv", "libvpx", "wmv2", "gif"
    int width = 0, height = 0; // 0 x 0: the decoded size (rounded down to even)
    int rate = 0;
    int quantiser = 0;        // -q:v, 0 none
    bool valid = false;
};
// Reads "-c:v <codec> [-s WxH] -r <rate> [-q:v <q>]"; not valid when a part is
// missing or unknown.
avideoexportoutput parsevideoexportoutput(const QString& options);

class avideoexportencoder
{
public:
    avideoexportencoder();
    ~avideoexportencoder(); // stops and joins a running task
    avideoexportencoder(const avideoexportencoder&) = delete;
    avideoexportencoder& operator=(const avideoexportencoder&) = delete;

    // The libraries hold every codec and container the formats need.
    static bool librariesloaded(QString* why = nullptr);

    // One task: the input's name and options; -1 when the options are not
    // those of an H.264 packet input, or a task is running.
    int AddTask(const QString& inputname, const QString& inputoptions);
    void ClearTasks();
    void RemoveTask(int task);
    // The output of a task: file name and options; false when the task is
    // unknown, the name empty or the options not understood.
    bool SetOutputFile(int task, const QString& filename, const QString& options);
    // Runs the task on the encoder's own thread; false when there is nothing to run.
    bool Start();
    // Ends the task at its next read and joins the thread.
    void Stop();
    bool Running() const { return frunning.load(); }
    // Waits at most limit for a running task to end; true when none runs.
    bool waitnotrunning(std::chrono::milliseconds limit) const;
    QString LastErrorMessage() const;
    // Pictures written to the output (repeats included).
    std::uint64_t FramesWritten() const { return fwritten.load(); }
    bool OutputWritten() const { return foutputok.load(); }

    // The input: fills buffer with one packet and returns its length, 0 for
    // nothing now, -1 at the end of the input. On the encoder's thread.
    std::function<int(char* buffer, int size)> OnReadPacket;
    // The input has ended and the output is closed. On the encoder's thread.
    std::function<void()> OnReadClose;
    // Every decoded picture at the output size, before it is encoded.
    std::function<void(QImage& picture)> OnVideoHook;
    // Asked before each picture: false when the hook would draw nothing on
    // it, so the picture goes to the encoder without becoming RGB32 on the
    // way. Empty: the hook gets every picture.
    std::function<bool()> OnVideoHookWanted;
    // The largest packet the input hands over (stamp included).
    int maxpacketsize = 8 + 1048576;
    // The longest step between two packets' stamps that the output fills
    // with repeated pictures; a longer one is closed to one picture.
    std::int64_t maxgapms = 5000;
    // Slice threads of the conversion's decoder; 0 (the default): as many as
    // the machine has cores.
    int decoderthreads = 0;
    // The conversion's decoder keeps its codec context from run to run
    // (avideodecoder::setkeepcontext; off by default).
    bool keepdecodercontext = false;

private:
    struct writer;
    void run();
    void seterror(const QString& text);

    QString finputname, finputoptions, foutputname, foutputoptions;
    bool fhastask = false, fhasoutput = false;
    avideoexportoutput fout;
    std::thread fthread;
    // The run's packet (the encoder's thread).
    std::unique_ptr<char[]> fpacket;
    // The runs' decoder (the encoder's thread).
    std::unique_ptr<avideodecoder> fdecoder;
    std::size_t fpacketcapacity = 0;
    std::atomic<bool> frunning{false}, fstop{false}, foutputok{false};
    // frunning is cleared under it, and the end told through fended.
    mutable std::mutex frunlock;
    mutable std::condition_variable fended;
    std::atomic<std::uint64_t> fwritten{0};
    mutable std::mutex ferrlock;
    QString flasterror;
};
