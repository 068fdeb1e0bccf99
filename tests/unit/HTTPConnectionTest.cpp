/*
 * Runs transfers through HTTPConnection against servers on the loopback address, then checks the
 * reports, the files left on disk and what the server received. Starting a transfer gives an id;
 * its reports arrive on another thread in RecordingDelegate, where the test waits for them by that
 * id. The fixture supplies the folders, the delegate and an environment without proxies or extra
 * certificates. Name building and the Content-Length check are tested directly, without a
 * transfer.
 */
#include "net/HTTPConnection.h"
#include "net/ContentLengthCheck.h"
#include "net/HTTPDownload.h"
#include "net/ServerSocket.h"

#include "HttpServer.h"
#include "TempHome.h"

#include "TimeScale.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <random>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

using namespace orvant;
using namespace orvant::test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// One delegate call in a common form. The text is the local path for completed, the URL for error
// and empty for progress; total and amount carry values only for progress.
struct Report {
    std::string type; // completed, progress, error
    std::uint32_t id;
    std::string text;
    std::int64_t total = 0, amount = 0;
};

// Keeps the reports in order of arrival, so a test can rely on the last one being the outcome and
// the one before it the final progress. One mutex guards the list, because reports are added while
// the test thread waits or reads.
class RecordingDelegate : public HTTPConnectionDelegate {
public:
    void completed(std::uint32_t id, const std::string& path) override {
        add({"completed", id, path});
    }
    void progress(std::uint32_t id, std::int64_t total, std::int64_t amount) override {
        add({"progress", id, "", total, amount});
    }
    void error(std::uint32_t id, const std::string& url) override { add({"error", id, url}); }

    // Waits for the completed or error report of a transfer.
    std::optional<Report> outcome(std::int64_t id, std::chrono::milliseconds limit = 15s) {
        // The condition is tested before the first wait, so a report that came in before this call
        // is found as well. On time-out the result stays empty, which the cancel test uses as its
        // expected answer.
        std::unique_lock guard(lock_);
        std::optional<Report> found;
        changed_.wait_for(guard, orvant::test::scaled(limit), [&] {
            for (auto& r : reports_)
                if (r.id == id && r.type != "progress")
                    found = r;
            return found.has_value();
        });
        return found;
    }
    // Lets a test act on a transfer that is known to have moved data, before it cancels or tears
    // down. Gives false on time-out; an outcome report does not end the wait early.
    bool waitForProgress(std::int64_t id, std::chrono::milliseconds limit = 10s) {
        std::unique_lock guard(lock_);
        return changed_.wait_for(guard, orvant::test::scaled(limit), [&] {
            for (auto& r : reports_)
                if (r.id == id && r.type == "progress")
                    return true;
            return false;
        });
    }
    // Hands out a copy, so the caller can walk the reports without holding the lock.
    std::vector<Report> of(std::int64_t id) {
        std::lock_guard guard(lock_);
        std::vector<Report> mine;
        for (auto& r : reports_)
            if (r.id == id)
                mine.push_back(r);
        return mine;
    }

private:
    // Wakes every waiter, and each looks for its own id again, so reports of other transfers do no
    // harm.
    void add(Report r) {
        std::lock_guard guard(lock_);
        reports_.push_back(std::move(r));
        changed_.notify_all();
    }
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<Report> reports_;
};

// The same seed gives the same bytes, so a failure can be repeated. Each draw is cut down to one
// byte. Lost, repeated or swapped blocks show up in such content, which they might not in a
// uniform filling.
std::string randomBytes(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string s(size, '\0');
    for (auto& c : s)
        c = static_cast<char>(random());
    return s;
}

// A peer on 127.0.0.1 that answers every request with the same raw bytes and closes, for
// replies no well-behaved server library would send.
class RawReplyServer {
public:
    // Port 0 lets the system pick a free port, which url() reads back. Listening starts before the
    // thread does, so a client may connect as soon as the constructor returns, even if accept has
    // not been reached yet.
    explicit RawReplyServer(std::string reply) : reply_(std::move(reply)) {
        if (!server_.listen(0, htonl(INADDR_LOOPBACK)))
            throw std::runtime_error("raw server: cannot listen");
        thread_ = std::thread([this] {
            // Serves one connection at a time and closes it in the loop's step. The loop ends when
            // accept fails, which the destructor brings about.
            for (int fd; (fd = server_.accept()) >= 0; ::close(fd)) {
                std::string head;
                char c;
                // Takes in the request head up to its blank line before answering: closing a
                // socket with unread input can reset the connection and lose the reply. A peer
                // that closes early ends the reading too.
                while (head.find("\r\n\r\n") == std::string::npos && ::recv(fd, &c, 1, 0) == 1)
                    head += c;
                ::send(fd, reply_.data(), reply_.size(), MSG_NOSIGNAL);
                ::shutdown(fd, SHUT_WR);
            }
        });
    }
    // Shutting down the listening socket makes a blocked accept return with an error. Without that
    // the thread would never leave its loop and the join would hang.
    ~RawReplyServer() {
        ::shutdown(server_.socket(), SHUT_RDWR);
        thread_.join();
    }
    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(server_.port()) + path;
    }

private:
    std::string reply_;
    ServerSocket server_;
    std::thread thread_;
};

// A temporary home with served files in <home>/www and downloads into <home>/down.
class HTTPTransfers : public ::testing::Test {
protected:
    // The environment belongs to the whole process, so it is put in order for each test, before
    // the test body makes a connection.
    HTTPTransfers() {
        // Local peers only, never through a proxy from the environment.
        for (const char* name :
             {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
            ::unsetenv(name);
        ::setenv("no_proxy", "127.0.0.1,localhost", 1);
        // Only the system's store, unless a test names a certificate.
        for (const char* name : {"CURL_CA_BUNDLE", "SSL_CERT_FILE", "SSL_CERT_DIR"})
            ::unsetenv(name);
        www = home.path() + "/www";
        down = home.path() + "/down";
        fs::create_directories(www);
        fs::create_directories(down);
    }
    // The name is relative to www; the server offers the file under /files/, so "blob.bin" is
    // fetched as /files/blob.bin.
    void serve(const std::string& name, const std::string& content) {
        put(www + "/" + name, content);
    }
    // The order of a directory listing is unspecified, so callers compare a count, emptiness or a
    // single name.
    std::vector<std::string> filesIn(const std::string& folder) {
        std::vector<std::string> names;
        for (auto& e : fs::directory_iterator(folder))
            names.push_back(e.path().filename());
        return names;
    }

    TempHome home;
    std::string www, down;
    // As a member of the fixture it outlives the connections, which are locals of the test bodies
    // and may report until they are destroyed.
    RecordingDelegate delegate;
};

} // namespace

TEST(HTTPDownloadNames, TheExtensionComesFromTheLastPathSegmentOnly) {
    // Query and fragment are cut off before the last segment is looked at: b.tar.gz?v=1.2 leaves
    // b.tar.gz and gives ".gz", and f?name=x.zip leaves f and gives nothing. Dots in the host or
    // in a folder do not count, and a dot that starts the segment, as in .hidden, does not begin
    // an extension.
    struct Case {
        const char* url;
        const char* extension;
    } cases[] = {
        {"http://h/a/firmware.zip", ".zip"},
        {"http://h/a/b.tar.gz?v=1.2", ".gz"},
        {"http://h/f.bin#part.2", ".bin"},
        {"http://h/f?name=x.zip", ""},
        {"http://host.example.com/", ""},
        {"http://host.example.com", ""},
        {"http://host.example.com/file", ""},
        {"http://h/dir.d/file", ""},
        {"http://h/.hidden", ""},
        {".zip", ""},
        {"noextension", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HTTPDownload::urlExtension(c.url), c.extension) << c.url;
    // Both numbers are written in plain lower-case hex, so 0x1a2b and 0xff become 1a2b and ff. The
    // second check shows that a folder already ending in a slash gets no second one.
    EXPECT_EQ(HTTPDownload::temporaryName("/tmp", 0x1a2b, 0xff, "http://h/x.zip"),
              "/tmp/orvt_1a2b_ff.zip");
    EXPECT_EQ(HTTPDownload::temporaryName("/t/", 1, 2, "http://a.b.c"), "/t/orvt_1_2");
}

TEST_F(HTTPTransfers, ADownloadWithAndWithoutLengthStoresTheBodyWithProgress) {
    std::string body = randomBytes(1 << 20, 1);
    serve("blob.bin", body);
    HttpServer server(www);
    HTTPConnection connection;
    connection.setDelegate(&delegate);

    struct Case {
        const char* query;
        // The total that progress has to report; 0 means that the server named no length.
        std::int64_t total;
    } cases[] = {{"", 1 << 20}, {"?nolength=1", 0}};
    for (const auto& c : cases) {
        std::string dest = down + "/blob" + c.query + ".bin";
        std::int64_t id = connection.download(server.url("/files/blob.bin") + c.query, dest);
        ASSERT_GT(id, 0);
        auto outcome = delegate.outcome(id);
        ASSERT_TRUE(outcome);
        EXPECT_EQ(outcome->type, "completed") << c.query;
        EXPECT_EQ(outcome->text, dest);
        EXPECT_TRUE(slurp(dest) == body) << c.query;
        auto reports = delegate.of(id);
        // At least one progress report and the completed one. The loop below stops before the last
        // entry for that reason.
        ASSERT_GE(reports.size(), 2u);
        std::int64_t last = 0;
        for (std::size_t i = 0; i + 1 < reports.size(); ++i) {
            EXPECT_EQ(reports[i].type, "progress");
            EXPECT_EQ(reports[i].total, c.total) << c.query;
            // Amounts are running sums and must grow with each report, by at most 65536 bytes. The
            // body of 1048576 bytes therefore needs at least 16 progress reports, and a single
            // report at the end would fail here.
            EXPECT_GT(reports[i].amount, last);
            EXPECT_LE(reports[i].amount - last, 65536);
            last = reports[i].amount;
        }
        EXPECT_EQ(last, 1 << 20);
    }
    // Only the downloads are left in the folder, no partial files.
    EXPECT_EQ(filesIn(down).size(), 2u);
}

TEST_F(HTTPTransfers, ARedirectionIsFollowed) {
    serve("target.bin", "the target");
    HttpServer server(www);
    HTTPConnection connection;
    connection.setDelegate(&delegate);
    std::int64_t id =
        connection.download(server.url("/redirect?to=/files/target.bin"), down + "/t.bin");
    auto outcome = delegate.outcome(id);
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->type, "completed");
    EXPECT_EQ(slurp(down + "/t.bin"), "the target");
}

TEST_F(HTTPTransfers, FailedDownloadsReportTheURLAndLeaveNoFile) {
    serve("data.bin", randomBytes(200000, 2));
    HttpServer server(www);
    HTTPConnection connection;
    connection.setDelegate(&delegate);
    // The failures come from different stages: the server's status, a redirection's target, the
    // scheme, the address itself and the connecting. A 206 is an error although it is a success
    // status, as it stands for part of a file only.
    std::string urls[] = {
        server.url("/files/missing.bin"),
        server.url("/files/data.bin?status=206"),
        server.url("/redirect?to=/files/missing.bin"),
        "ftp://127.0.0.1:" + std::to_string(server.port()) + "/files/data.bin",
        "not a url",
        "http://127.0.0.1:1/files/data.bin", // nobody listens
    };
    int n = 0;
    for (const auto& url : urls) {
        std::string dest = down + "/out" + std::to_string(n++);
        std::int64_t id = connection.download(url, dest);
        // Even "not a url" gets an id and fails through the delegate. Only an empty address is
        // turned down at once, with -1, as the last check shows.
        ASSERT_GT(id, 0);
        auto outcome = delegate.outcome(id);
        ASSERT_TRUE(outcome) << url;
        EXPECT_EQ(outcome->type, "error") << url;
        // The address is the one passed in, so the redirected case reports /redirect and not the
        // target that was missing.
        EXPECT_EQ(outcome->text, url);
        EXPECT_FALSE(fs::exists(dest)) << url;
    }
    // What was at the destination before a failed download stays as it was.
    put(down + "/kept", "old content");
    auto id = connection.download(server.url("/files/missing.bin"), down + "/kept");
    ASSERT_EQ(delegate.outcome(id)->type, "error");
    EXPECT_EQ(slurp(down + "/kept"), "old content");
    // An exact list, so it also shows that none of the failures above left a partial file behind.
    EXPECT_EQ(filesIn(down), std::vector<std::string>{"kept"});
    EXPECT_EQ(connection.download("", down + "/x"), -1);
}

TEST_F(HTTPTransfers, AStalledServerEndsTheDownloadWithAnError) {
    serve("big.bin", randomBytes(1 << 20, 3));
    HttpServer server(www);
    HTTPConnection connection(HTTPConnection::Limits{10000, 500});
    connection.setDelegate(&delegate);
    auto start = std::chrono::steady_clock::now();
    // The server goes quiet after 100000 of 1048576 bytes, so the failure comes in mid-body and
    // not while connecting.
    std::int64_t id =
        connection.download(server.url("/files/big.bin?stallAfter=100000"), down + "/big.bin");
    auto outcome = delegate.outcome(id);
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->type, "error");
    // The connection has to give up by its own limits, well within the 15 seconds that outcome()
    // would wait.
    EXPECT_LT(std::chrono::steady_clock::now() - start, scaled(5s));
    EXPECT_TRUE(filesIn(down).empty());
}

TEST_F(HTTPTransfers, CancelStopsADownloadSilentlyAndRemovesItsFile) {
    serve("slow.bin", randomBytes(4 << 20, 4));
    HttpServer server(www);
    HTTPConnection connection;
    connection.setDelegate(&delegate);
    std::int64_t id =
        connection.download(server.url("/files/slow.bin?delay=20"), down + "/slow.bin");
    // Cancelling before any data had come would not show that a file already begun is removed.
    ASSERT_TRUE(delegate.waitForProgress(id));
    connection.cancel(static_cast<std::uint32_t>(id));
    connection.cancel(12345678); // not running: nothing
    // Silence can only be shown by waiting the time out. The wait also gives the cancelled
    // transfer time to remove its file before the folder is looked at.
    EXPECT_FALSE(delegate.outcome(id, 1500ms));
    EXPECT_TRUE(filesIn(down).empty());
}

TEST_F(HTTPTransfers, TeardownStopsRunningTransfersWithoutReports) {
    serve("big.bin", randomBytes(1 << 20, 5));
    HttpServer server(www);
    std::int64_t id;
    auto start = std::chrono::steady_clock::now();
    {
        HTTPConnection connection;
        connection.setDelegate(&delegate);
        // The server stalls after 65536 of 1048576 bytes, so the transfer cannot finish by itself
        // before the block ends and destroys the connection.
        id = connection.download(server.url("/files/big.bin?stallAfter=65536"), down + "/b");
        ASSERT_TRUE(delegate.waitForProgress(id));
    }
    // Destroying the connection must break off the stalled transfer and not sit out its time
    // limits.
    EXPECT_LT(std::chrono::steady_clock::now() - start, scaled(5s));
    for (auto& r : delegate.of(id))
        EXPECT_EQ(r.type, "progress");
    EXPECT_TRUE(filesIn(down).empty());
}

TEST_F(HTTPTransfers, WithoutADestinationTheFileGoesIntoTheTemporaryFolder) {
    serve("fw.zip", "zip bytes");
    serve("plain", "plain bytes");
    HttpServer server(www);
    HTTPConnection connection;
    connection.setDelegate(&delegate);
    struct Case {
        std::string url, extension, body;
    } cases[] = {
        {server.url("/files/fw.zip?v=1.5#x.y"), ".zip", "zip bytes"},
        {server.url("/files/plain"), "", "plain bytes"},
    };
    for (const auto& c : cases) {
        // An empty destination asks for a temporary name and is no error, unlike an empty address
        // or an empty upload file. In the first case the dots in "?v=1.5#x.y" must not reach the
        // name, which ends in ".zip".
        std::int64_t id = connection.download(c.url, "");
        auto outcome = delegate.outcome(id);
        ASSERT_TRUE(outcome);
        ASSERT_EQ(outcome->type, "completed") << c.url;
        char name[64];
        std::snprintf(name, sizeof name, "/orvt_%x_%x", static_cast<unsigned>(::getpid()),
                      static_cast<unsigned>(id));
        // TempHome points TMPDIR into the test's folder.
        EXPECT_EQ(outcome->text, std::string(std::getenv("TMPDIR")) + name + c.extension);
        EXPECT_EQ(slurp(outcome->text), c.body);
    }
}

TEST_F(HTTPTransfers, UploadsPutTheFileByteForByte) {
    HttpServer server(www);
    HTTPConnection connection;
    connection.setDelegate(&delegate);
    std::string big = randomBytes(3 << 20, 6);
    put(down + "/big.bin", big);
    put(down + "/empty.bin", "");

    std::int64_t id = connection.upload(server.url("/put/big.bin"), down + "/big.bin");
    auto outcome = delegate.outcome(id);
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->type, "completed");
    EXPECT_EQ(outcome->text, down + "/big.bin");
    // Compared as a truth value, so a failure does not print three megabytes of random bytes.
    EXPECT_TRUE(slurp(www + "/received/big.bin") == big);
    auto reports = delegate.of(id);
    ASSERT_GE(reports.size(), 2u);
    EXPECT_EQ(reports.front().total, 3 << 20);
    // The last entry is the completed report, so the one before it is the final progress and has
    // to stand at the full size.
    EXPECT_EQ(reports[reports.size() - 2].amount, 3 << 20);

    // An empty body, no progress; 200 completes as 201 does; credentials from the URL.
    std::string url = server.url("/put/empty.bin?status=200");
    url.replace(url.find("127.0.0.1"), 0, "user:secret@");
    id = connection.upload(url, down + "/empty.bin");
    outcome = delegate.outcome(id);
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->type, "completed");
    EXPECT_EQ(delegate.of(id).size(), 1u);
    EXPECT_TRUE(fs::exists(www + "/received/empty.bin"));
    EXPECT_EQ(fs::file_size(www + "/received/empty.bin"), 0u);
    // Next to each received file the server stores the request's method and headers as JSON, which
    // shows what was really sent.
    std::string head = slurp(www + "/received/empty.bin.json");
    EXPECT_NE(head.find("\"method\":\"PUT\""), std::string::npos) << head;
    EXPECT_NE(head.find("Basic dXNlcjpzZWNyZXQ="), std::string::npos) << head;
    EXPECT_NE(head.find("\"user-agent\":\"Tarvik\""), std::string::npos) << head;
}

TEST_F(HTTPTransfers, FailedUploadsReportTheURL) {
    HttpServer server(www);
    HTTPConnection connection;
    connection.setDelegate(&delegate);
    put(down + "/f.bin", "data");
    // A status of 301 ends an upload as an error, whereas a download follows its redirection. The
    // last case fails on the local side, yet it too reports the URL and not the file.
    struct Case {
        std::string url, file;
    } cases[] = {
        {server.url("/put/f.bin?status=301"), down + "/f.bin"},
        {server.url("/put/f.bin?status=500"), down + "/f.bin"},
        {"ftp://127.0.0.1:" + std::to_string(server.port()) + "/put/f.bin", down + "/f.bin"},
        {server.url("/put/f.bin"), down + "/missing.bin"},
    };
    for (const auto& c : cases) {
        std::int64_t id = connection.upload(c.url, c.file);
        auto outcome = delegate.outcome(id);
        ASSERT_TRUE(outcome) << c.url;
        EXPECT_EQ(outcome->type, "error") << c.url;
        EXPECT_EQ(outcome->text, c.url);
    }
    // Neither the ftp upload nor the missing file reached the server.
    EXPECT_EQ(connection.upload(server.url("/put/x"), ""), -1);
    EXPECT_EQ(connection.upload("", down + "/f.bin"), -1);
}

TEST_F(HTTPTransfers, HttpsChecksTheCertificateAndTheHostName) {
    serve("secret.bin", "over tls");
    std::string tls = home.path() + "/tls";
    fs::create_directories(tls);
    // Makes a self-signed certificate with its key, valid for one day. The name becomes the
    // subject and the stem of both files; the alternative name is what the host is checked
    // against.
    auto makeCert = [&](const std::string& name, const std::string& altName) {
        int status = 0;
        shellOutput("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes "
                    "-days 1 -subj /CN=" +
                        name + " -addext subjectAltName=" + altName + " -keyout " + tls + "/" +
                        name + ".key -out " + tls + "/" + name + ".crt 2>&1",
                    &status);
        ASSERT_EQ(status, 0);
    };
    makeCert("local", "IP:127.0.0.1");
    makeCert("other", "DNS:other.invalid");

    // One connection serves all three downloads while SSL_CERT_FILE changes between them, so the
    // variable has to take effect for each transfer and not just once at construction.
    HTTPConnection connection;
    connection.setDelegate(&delegate);
    {
        HttpServer server(www, tls + "/local.crt", tls + "/local.key");
        std::string url = server.url("/files/secret.bin");
        // Unknown to the system's store: refused.
        ::unsetenv("SSL_CERT_FILE");
        auto id = connection.download(url, down + "/a");
        EXPECT_EQ(delegate.outcome(id)->type, "error");
        // Trusted through the standard variable: completes.
        ::setenv("SSL_CERT_FILE", (tls + "/local.crt").c_str(), 1);
        id = connection.download(url, down + "/b");
        EXPECT_EQ(delegate.outcome(id)->type, "completed");
        EXPECT_EQ(slurp(down + "/b"), "over tls");
    }
    {
        // Trusted, but made out for another name.
        HttpServer server(www, tls + "/other.crt", tls + "/other.key");
        ::setenv("SSL_CERT_FILE", (tls + "/other.crt").c_str(), 1);
        auto id = connection.download(server.url("/files/secret.bin"), down + "/c");
        EXPECT_EQ(delegate.outcome(id)->type, "error");
    }
    ::unsetenv("SSL_CERT_FILE");
    EXPECT_FALSE(fs::exists(down + "/a"));
    EXPECT_FALSE(fs::exists(down + "/c"));
}

TEST(ContentLengthCheck, DisagreeingLengthsInOneResponseAreRefused) {
    // Lengths are compared as numbers: 5 and 05 agree, while the list "5, 10" counts as two values
    // and fails. A status line starts a new response, so 0 followed by 7 in the next response is
    // fine. A value that is empty, malformed or too large is refused even when it stands alone.
    struct Case {
        const char* what;
        std::vector<std::string> lines;
        bool agrees;
    } cases[] = {
        {"one length", {"HTTP/1.1 200 OK\r\n", "Content-Length: 5\r\n", "\r\n"}, true},
        {"equal repeats",
         {"HTTP/1.1 200 OK\r\n", "content-length: 5\r\n", "CONTENT-LENGTH:5\r\n"},
         true},
        {"equal list", {"HTTP/1.1 200 OK\r\n", "Content-Length: 5, 5\r\n"}, true},
        {"leading zeros are the same number",
         {"Content-Length: 5\r\n", "Content-Length: 05\r\n"},
         true},
        {"two values",
         {"HTTP/1.1 200 OK\r\n", "Content-Length: 5\r\n", "Content-Length: 10\r\n"},
         false},
        {"a list of two", {"HTTP/1.1 200 OK\r\n", "Content-Length: 5, 10\r\n"}, false},
        {"not a number", {"HTTP/1.1 200 OK\r\n", "Content-Length: 5x\r\n"}, false},
        {"empty", {"HTTP/1.1 200 OK\r\n", "Content-Length: \r\n"}, false},
        {"too large", {"Content-Length: 99999999999999999999999\r\n"}, false},
        {"each response its own",
         {"HTTP/1.1 302 Found\r\n", "Content-Length: 0\r\n", "\r\n", "HTTP/1.1 200 OK\r\n",
          "Content-Length: 7\r\n"},
         true},
        {"a later response cannot mend it",
         {"HTTP/1.1 200 OK\r\n", "Content-Length: 1\r\n", "Content-Length: 2\r\n",
          "HTTP/1.1 200 OK\r\n", "Content-Length: 7\r\n"},
         false},
        {"other headers",
         {"HTTP/2 200\r\n", "Content-Type: a, b\r\n", "X-Content-Length: 9\r\n"},
         true},
    };
    for (const auto& c : cases) {
        // Each case needs a fresh check, because a disagreement sticks: lengths 1 and 2 in one
        // response stay refused whatever a later response says.
        ContentLengthCheck check;
        for (const auto& line : c.lines)
            check.feed(line);
        EXPECT_EQ(check.agrees(), c.agrees) << c.what;
    }
}

TEST_F(HTTPTransfers, ConflictingContentLengthsFailTheDownload) {
    HTTPConnection connection;
    connection.setDelegate(&delegate);
    // The body is always the ten bytes of "helloworld", so a length of 10 is true in every case.
    // The first two can fail only because another value stands beside it; the third shows that a
    // repeat by itself does no harm.
    struct Case {
        const char* headers;
        const char* outcome;
    } cases[] = {
        {"Content-Length: 5\r\nContent-Length: 10\r\n", "error"},
        {"Content-Length: 5, 10\r\n", "error"},
        {"Content-Length: 10\r\nContent-Length: 10\r\n", "completed"},
    };
    int n = 0;
    for (const auto& c : cases) {
        // The reply is fixed when the server is made, so each case gets its own server, which is
        // stopped and joined at the end of the pass.
        RawReplyServer server(std::string("HTTP/1.1 200 OK\r\n") + c.headers +
                              "Connection: close\r\n\r\nhelloworld");
        std::string dest = down + "/out" + std::to_string(n++);
        std::int64_t id = connection.download(server.url("/x.bin"), dest);
        auto outcome = delegate.outcome(id);
        ASSERT_TRUE(outcome) << c.headers;
        EXPECT_EQ(outcome->type, c.outcome) << c.headers;
        if (outcome->type == "completed")
            EXPECT_EQ(slurp(dest), "helloworld");
        else
            EXPECT_FALSE(fs::exists(dest)) << c.headers;
    }
}

TEST_F(HTTPTransfers, AnUploadFromAFifoFailsAtOnce) {
    HttpServer server(www);
    std::string fifo = down + "/pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    HTTPConnection connection;
    connection.setDelegate(&delegate);
    // Declared after the connection, so it goes first: should an open still wait for a
    // writer, it gets one and ends, and the connection's teardown cannot wait for ever.
    struct Writer {
        std::string fifo;
        ~Writer() {
            // Opening a FIFO for writing without blocking fails at once when nobody reads, so this
            // destructor cannot hang. If a reader is waiting in its open, the call succeeds and
            // releases it.
            int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0)
                ::close(fd);
        }
    } writer{fifo};
    std::int64_t id = connection.upload(server.url("/put/pipe"), fifo);
    auto outcome = delegate.outcome(id, 5s);
    ASSERT_TRUE(outcome) << "the upload still waits on the FIFO";
    EXPECT_EQ(outcome->type, "error");
    EXPECT_FALSE(fs::exists(www + "/received/pipe"));
}

// A running child whose /proc files say size 0 and hold stable text.
class ProcChild {
public:
    // The given NAME=value pair is the child's entire environment, so its environ file holds just
    // that text and a closing zero byte. The strings are kept in arrays because the argument and
    // environment lists take pointers to writable characters.
    explicit ProcChild(const std::string& variable) {
        std::string entry = variable;
        char* env[] = {entry.data(), nullptr};
        char sleep[] = "sleep", seconds[] = "60";
        char* argv[] = {sleep, seconds, nullptr};
        if (::posix_spawnp(&pid_, "sleep", nullptr, nullptr, argv, env) != 0)
            pid_ = 0;
    }
    // A failed start leaves the pid at 0, and kill with 0 would signal the test's own process
    // group, hence the check. Waiting after the kill keeps the child from staying behind as a
    // zombie.
    ~ProcChild() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    std::string path(const std::string& name) const {
        return "/proc/" + std::to_string(pid_) + "/" + name;
    }

private:
    pid_t pid_ = 0;
};

TEST_F(HTTPTransfers, AnUploadSendsWhatReadingGivesWhateverTheReportedSize) {
    HttpServer server(www);
    HTTPConnection connection;
    connection.setDelegate(&delegate);
    // Environ holds "BIG=", 100000 letters and a zero byte, 100005 bytes in all, while its
    // reported size is 0. An upload that trusted the reported size would send nothing.
    ProcChild child("BIG=" + std::string(100000, 'v'));
    // Exactly one buffer full, the edge at which a full first read must not be taken for a sign
    // that more follows.
    put(down + "/exact.bin", randomBytes(HTTPTask::kBufferSize, 7));
    struct Case {
        std::string name, file;
        const char* framing; // the request head's length or transfer encoding
    } cases[] = {
        {"version", "/proc/version", "content-length"},
        {"environ", child.path("environ"), "transfer-encoding"}, // more than one buffer
        {"exact", down + "/exact.bin", "content-length"},
    };
    for (const auto& c : cases) {
        struct stat st;
        ASSERT_EQ(::stat(c.file.c_str(), &st), 0) << c.file;
        // Read in full beforehand, since the size reported for a /proc file says nothing about its
        // content.
        std::string expected = slurp(c.file);
        ASSERT_FALSE(expected.empty()) << c.file;
        std::int64_t id = connection.upload(server.url("/put/" + c.name), c.file);
        auto outcome = delegate.outcome(id);
        ASSERT_TRUE(outcome) << c.file;
        EXPECT_EQ(outcome->type, "completed") << c.file;
        EXPECT_TRUE(slurp(www + "/received/" + c.name) == expected)
            << c.file << ": " << slurp(www + "/received/" + c.name).size() << " bytes of "
            << expected.size();
        std::string head = slurp(www + "/received/" + c.name + ".json");
        EXPECT_NE(head.find(std::string("\"") + c.framing + "\""), std::string::npos) << head;
        auto reports = delegate.of(id);
        ASSERT_GE(reports.size(), 2u);
        // The final progress counts the bytes really read, so it matches the content even where
        // the reported size is 0.
        EXPECT_EQ(reports[reports.size() - 2].amount, static_cast<std::int64_t>(expected.size()));
    }
}
