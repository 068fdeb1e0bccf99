/*
 * These tests feed captured blocks to a recorder by hand and then read the resulting WAV file,
 * both byte by byte and through sox. The order is create(), any number of received() calls, then
 * stop() or destruction, which brings the sizes in the header up to date. A good part of the code
 * makes writes fail, either by a file size limit on this process or by a tiny tmpfs in a child
 * process, to check that a cut recording remains a readable file. Delegate reports are kept as
 * strings in the order they came.
 */
#include "audio/AudioRecorder.h"
#include "audio/AudioInputUnit.h"

#include "TempHome.h"
#include "WavBuilder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace orvant;
using namespace orvant::test;

namespace {

struct Reports : AudioRecorderDelegate {
    std::vector<std::string> seen;
    void stopped(const std::string& p) override { seen.push_back("stop " + p); }
    void error(const std::string& p) override { seen.push_back("error " + p); }
};

// A recorder on a real input unit that is never started; tests hand it the captured blocks.
struct RecorderFixture {
    TempHome home;
    // Declared ahead of the recorder, so it is destroyed after the recorder that was given its
    // address.
    AudioInputUnit unit;
    AudioRecorder recorder;
    Reports reports;
    RecorderFixture() {
        recorder.setStream(&unit);
        recorder.setDelegate(&reports);
    }
    std::string file(const std::string& name) const { return home.path() + "/" + name; }
    // Some tests pass a temporary string, so received() must be done with the bytes by the time it
    // returns.
    void feed(const std::string& bytes) {
        recorder.received(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    }
};

// Limits the size of files this process writes, for a full disk without one.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &saved_);
        // A write past the limit raises SIGXFSZ, which by default ends the process. Ignored, it
        // lets the write fail with an error that the recorder can handle.
        previous_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved_;
        // Only the soft limit is lowered. An unprivileged process cannot raise its hard limit
        // again, so lowering that too would make the destructor's restore fail.
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        // The limit goes back before the signal handler does, so there is no moment when a write
        // could hit the low limit with the default action in force.
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previous_);
    }

private:
    rlimit saved_{};
    void (*previous_)(int) = nullptr;
};

// Runs `work` in a child process that alone sees a tmpfs of `size` bytes mounted on
// `folder`: a disk that fills up. The child's exit status, 77 when no such disk can be made.
int onASmallDisk(const std::string& folder, const char* size, const std::function<int()>& work) {
    std::filesystem::create_directories(folder);
    pid_t child = ::fork();
    // The child leaves through _exit, which skips the exit handlers and the stdio buffers it
    // inherited from the test process.
    if (child == 0) {
        // Read before unshare(): in a new user namespace without maps, these calls return the
        // overflow id and not the real one.
        const uid_t uid = ::geteuid();
        const gid_t gid = ::getegid();
        // Root may make a mount namespace directly. Any other user needs a user namespace with it,
        // which grants the right to mount inside.
        if (::unshare(uid == 0 ? CLONE_NEWNS : CLONE_NEWUSER | CLONE_NEWNS) != 0)
            ::_exit(77);
        // The maps take one write each.
        auto writeOnce = [](const char* file, const std::string& text) {
            int fd = ::open(file, O_WRONLY | O_CLOEXEC);
            bool ok = fd >= 0 && ::write(fd, text.data(), text.size()) == (ssize_t)text.size();
            if (fd >= 0)
                ::close(fd);
            return ok;
        };
        // The kernel accepts gid_map from an unprivileged process only after setgroups has been
        // denied, so that write comes first. Each map reads inner id, outer id, count: for user
        // 1000, "0 1000 1" makes that user root inside.
        if (uid != 0 && (!writeOnce("/proc/self/setgroups", "deny") ||
                         !writeOnce("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
                         !writeOnce("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1")))
            ::_exit(77);
        const std::string options = std::string("size=") + size;
        // Mounts can be shared between namespaces, so the whole tree is made private first;
        // otherwise the tmpfs could also appear in the parent's view.
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tmpfs", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0)
            ::_exit(77);
        ::_exit(work());
    }
    int status = 0;
    // A failed fork, a failed wait and a child killed by a signal all give -1, which no exit
    // status can equal.
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

} // namespace

TEST(AudioRecorder, WritesTheLayoutSoxReads) {
    RecorderFixture f;
    const std::string path = f.file("take.wav");
    ASSERT_TRUE(f.recorder.create(path, AudioRecorder::kWaveFormat));
    EXPECT_TRUE(f.recorder.writing());
    EXPECT_EQ(f.recorder.path(), path);
    const std::string empty = slurp(path);
    // 12 bytes of RIFF and WAVE, 8 + 18 for the fmt chunk, and 8 for the data chunk's header. The
    // data size is the last field, at offset 42, and stays 0 while nothing is recorded.
    ASSERT_EQ(empty.size(), 46u);
    EXPECT_EQ(empty.substr(42, 4), le32(0));

    // Four 16-bit samples are two stereo frames, or 8 bytes; three blocks make the 24 data bytes
    // and the 6 frames checked below.
    const std::string block = pcm16({1000, -1000, 2000, -2000});
    for (int i = 0; i < 3; ++i)
        f.feed(block);
    f.recorder.stop(false);
    EXPECT_EQ(f.reports.seen, (std::vector<std::string>{"stop " + path}));
    EXPECT_FALSE(f.recorder.writing());
    EXPECT_EQ(f.recorder.path(), "");

    const std::string bytes = slurp(path);
    // The RIFF size leaves out its own first 8 bytes: 46 + 24 - 8 = 62, written here as 38 + 24.
    const std::string header = "RIFF" + le32(38 + 24) + "WAVE" + "fmt " + le32(18) + le16(1) +
                               le16(2) + le32(44100) + le32(176400) + le16(4) + le16(16) + le16(0) +
                               "data" + le32(24);
    EXPECT_EQ(bytes.substr(0, 46), header);
    EXPECT_EQ(bytes.substr(46), block + block + block);
    EXPECT_EQ(shellOutput("soxi -s '" + path + "'"), "6\n");
    EXPECT_EQ(shellOutput("soxi -c '" + path + "'"), "2\n");
    EXPECT_EQ(shellOutput("soxi -b '" + path + "'"), "16\n");
}

TEST(AudioRecorder, CreateRefusesOtherFormatsWithoutTouchingTheFile) {
    for (int format : {0, 1, 2, 3, 5, -1}) {
        RecorderFixture f;
        const std::string path = f.file("keep.wav");
        // Old content shows whether the format is checked before the file is opened for writing,
        // which would truncate it.
        put(path, "precious");
        EXPECT_FALSE(f.recorder.create(path, format)) << format;
        EXPECT_EQ(slurp(path), "precious") << format;
        EXPECT_EQ(f.recorder.path(), "");
    }
    TempHome home;
    AudioRecorder alone; // no stream
    EXPECT_FALSE(alone.create(home.path() + "/x.wav", AudioRecorder::kWaveFormat));
    EXPECT_FALSE(std::filesystem::exists(home.path() + "/x.wav"));
}

TEST(AudioRecorder, AFileThatCannotBeCreatedOrCompletedIsGone) {
    RecorderFixture f;
    EXPECT_FALSE(f.recorder.create(f.file("no/such/folder.wav"), AudioRecorder::kWaveFormat));
    {
        // The file can be created here but its 46-byte header cannot be completed, so create() has
        // to remove what it began.
        FileSizeLimit limit(20); // room for less than the header
        EXPECT_FALSE(f.recorder.create(f.file("cut.wav"), AudioRecorder::kWaveFormat));
    }
    EXPECT_FALSE(std::filesystem::exists(f.file("cut.wav")));
    // A failed create() is told by its return value alone, not through the delegate.
    EXPECT_TRUE(f.reports.seen.empty());
}

TEST(AudioRecorder, AWriteErrorReportsErrorThenStopAndKeepsWhatWasWritten) {
    RecorderFixture f;
    const std::string path = f.file("take.wav");
    ASSERT_TRUE(f.recorder.create(path, AudioRecorder::kWaveFormat));
    const std::string block = pcm16(std::vector<std::int16_t>(1024, 300));
    {
        // A block is 2,048 bytes, so the limit is 46 + 4,096 + 100 = 4,242: two blocks fit and the
        // third is cut after 100 bytes.
        FileSizeLimit limit(46 + 2 * block.size() + 100);
        f.feed(block);
        f.feed(block);
        f.feed(block); // does not fit
    }
    EXPECT_EQ(f.reports.seen, (std::vector<std::string>{"error " + path, "stop " + path}));
    EXPECT_FALSE(f.recorder.writing());
    const std::string bytes = slurp(path);
    // The sizes were brought up to date while the limit still held. That works because they sit at
    // offsets 4 and 42, inside the part already written.
    EXPECT_EQ(bytes.substr(4, 4), le32(static_cast<std::uint32_t>(bytes.size() - 8)));
    EXPECT_EQ(bytes.substr(42, 4), le32(static_cast<std::uint32_t>(bytes.size() - 46)));
    EXPECT_GE(bytes.size(), 46 + 2 * block.size());
    f.feed(block); // nothing more is written once it stopped
    EXPECT_EQ(slurp(path).size(), bytes.size());
}

// A disk that fills up mid-block takes part of it; the file must still end on a whole frame,
// with sizes that match, for a reader that is not ours.
TEST(AudioRecorder, AFullDiskEndsTheDataOnAWholeFrame) {
    const std::string block = pcm16(std::vector<std::int16_t>(2048, 300));
    auto record = [&block](RecorderFixture& f, const std::string& path) {
        if (!f.recorder.create(path, AudioRecorder::kWaveFormat))
            return;
        // Eight blocks of 4,096 bytes are more than either limit below allows; the loop ends at
        // the first report.
        for (int i = 0; i < 8 && f.reports.seen.empty(); ++i)
            f.feed(block);
    };
    auto check = [&block](const std::string& what, const std::string& bytes) {
        // A failed ASSERT returns from this lambda only, so the calling test goes on to its next
        // check.
        ASSERT_GT(bytes.size(), 46u + block.size()) << what;
        const std::size_t data = bytes.size() - 46;
        EXPECT_EQ(data % 4, 0u) << what << ": " << data << " data bytes";
        EXPECT_EQ(bytes.substr(4, 4), le32(static_cast<std::uint32_t>(bytes.size() - 8))) << what;
        EXPECT_EQ(bytes.substr(42, 4), le32(static_cast<std::uint32_t>(data))) << what;
    };

    {
        // A real disk: a tmpfs of 16 KiB is full 16,384 bytes into the file, half a frame in.
        RecorderFixture f;
        // The copy goes outside the mounted folder, since the tmpfs is visible to the child alone
        // and disappears with it.
        const std::string disk = f.file("disk"), kept = f.file("kept.wav");
        const int status = onASmallDisk(disk, "16k", [&] {
            record(f, disk + "/take.wav");
            // The child's delegate lives in its own copy of memory, so the first report reaches
            // the parent through a file.
            put(f.file("reports"), f.reports.seen.empty() ? "" : f.reports.seen.front());
            put(kept, slurp(disk + "/take.wav"));
            return f.reports.seen.size() == 2 ? 0 : 1;
        });
        if (status == 77)
            GTEST_SKIP() << "no mount namespace for a small disk";
        ASSERT_EQ(status, 0) << "the recording did not end with error and stop";
        EXPECT_EQ(slurp(f.file("reports")), "error " + disk + "/take.wav");
        // 16,384 - 46 leaves 16,338 data bytes, which are 4,084 frames and 2 bytes over; those 2
        // must not remain in the file.
        const std::string bytes = slurp(kept);
        check("tmpfs", bytes);
        EXPECT_EQ(shellOutput("soxi -s '" + kept + "'"),
                  std::to_string((bytes.size() - 46) / 4) + "\n");
        // sox reads every byte of the data as whole samples.
        EXPECT_EQ(shellOutput("sox '" + kept + "' -t raw - | wc -c"),
                  std::to_string(bytes.size() - 46) + "\n");
    }
    {
        // A file size limit that ends two bytes into a frame.
        RecorderFixture f;
        const std::string path = f.file("take.wav");
        {
            FileSizeLimit limit(46 + 2 * block.size() + 102);
            record(f, path);
        }
        EXPECT_EQ(f.reports.seen, (std::vector<std::string>{"error " + path, "stop " + path}));
        const std::string bytes = slurp(path);
        check("file size limit", bytes);
        // Of the 102 bytes left for the third block, 25 whole frames are kept and the last 2 bytes
        // are dropped.
        EXPECT_EQ(bytes.size(), 46 + 2 * block.size() + 100);
        EXPECT_EQ(shellOutput("soxi -s '" + path + "'"),
                  std::to_string((bytes.size() - 46) / 4) + "\n");
    }
}

TEST(AudioRecorder, StopWithoutAFileReportsNothing) {
    RecorderFixture f;
    f.recorder.stop(false);
    f.recorder.stop(true);
    EXPECT_TRUE(f.reports.seen.empty());
}

TEST(AudioRecorder, AnotherCreateFinishesTheFirstFileQuietly) {
    RecorderFixture f;
    ASSERT_TRUE(f.recorder.create(f.file("one.wav"), AudioRecorder::kWaveFormat));
    f.feed(pcm16({1, 2}));
    ASSERT_TRUE(f.recorder.create(f.file("two.wav"), AudioRecorder::kWaveFormat));
    // The first file is completed without a stop report, though stop() would have sent one.
    EXPECT_TRUE(f.reports.seen.empty());
    EXPECT_EQ(shellOutput("soxi -s '" + f.file("one.wav") + "'"), "1\n");
}

TEST(AudioRecorder, DestructionFinishesTheFileWithoutReport) {
    TempHome home;
    // Lives outside the inner block, so it is still there while the recorder is destroyed and can
    // be read afterwards.
    Reports reports;
    const std::string path = home.path() + "/t.wav";
    {
        AudioInputUnit unit;
        AudioRecorder recorder;
        recorder.setStream(&unit);
        recorder.setDelegate(&reports);
        ASSERT_TRUE(recorder.create(path, AudioRecorder::kWaveFormat));
        const std::string b = pcm16({5, 6, 7, 8});
        recorder.received(reinterpret_cast<const std::uint8_t*>(b.data()), b.size());
    }
    EXPECT_TRUE(reports.seen.empty());
    // Four samples are two frames; sox finds them only if destruction wrote the sizes into the
    // header.
    EXPECT_EQ(shellOutput("soxi -s '" + path + "'"), "2\n");
}
