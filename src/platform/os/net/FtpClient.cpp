// The FTP client (see FtpClient.h). libcurl's interface is declared here by its stable
// binary interface (the option and information numbers of curl.h), so that only the
// run-time library is needed.
#include "platform/os/net/FtpClient.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "platform/os/files/File.h"
#include "platform/os/files/Path.h"
#include "platform/os/libs/SharedLibrary.h"

namespace plat::os {

namespace {

using CurlHandle = void;
using CurlWrite = size_t (*)(char*, size_t, size_t, void*);
using CurlProgress = int (*)(void*, int64_t, int64_t, int64_t, int64_t);

// curl.h numbers: option kinds LONG 0, OBJECTPOINT 10000, FUNCTIONPOINT 20000, OFF_T 30000.
constexpr int kOptWriteData = 10001, kOptUrl = 10002, kOptUserPwd = 10005, kOptErrorBuffer = 10010,
              kOptFtpPort = 10017, kOptNoProgress = 43, kOptNoBody = 44, kOptFailOnError = 45,
              kOptConnectTimeout = 78, kOptNoSignal = 99, kOptWriteFunction = 20011, kOptXferInfoData = 10057,
              kOptXferInfoFunction = 20219, kOptFtpUseEpsv = 85;
// This kind of information is delivered as a 64-bit integer, so the variable handed to
// curl_easy_getinfo must be an int64_t.
constexpr int kInfoContentLengthDownloadT = 0x600000 + 15;  // CURLINFO_OFF_T + 15

// curl_easy_setopt and curl_easy_getinfo are variadic, so the compiler checks no argument types:
// number options must be passed as long (1L, not 1) and the others as pointers.
struct CurlApi {
    CurlHandle* (*curl_easy_init)() = nullptr;
    int (*curl_easy_setopt)(CurlHandle*, int, ...) = nullptr;
    int (*curl_easy_perform)(CurlHandle*) = nullptr;
    void (*curl_easy_cleanup)(CurlHandle*) = nullptr;
    int (*curl_easy_getinfo)(CurlHandle*, int, ...) = nullptr;
    const char* (*curl_easy_strerror)(int) = nullptr;
    bool complete = false;
};

// The table is filled once, under the language's thread-safe static initialisation, and a failed
// load is remembered too: it is not tried again in the same run. The library handle is not closed
// after a load, because the pointers lead into it.
const CurlApi& Curl() {
    static const CurlApi api = [] {
        CurlApi t;
        void* library = TryOpenSharedLibrary("libcurl.so.4");
        if (!library) return t;
        t.curl_easy_init = reinterpret_cast<decltype(t.curl_easy_init)>(TrySharedLibraryFunction(library, "curl_easy_init"));
        t.curl_easy_setopt = reinterpret_cast<decltype(t.curl_easy_setopt)>(TrySharedLibraryFunction(library, "curl_easy_setopt"));
        t.curl_easy_perform = reinterpret_cast<decltype(t.curl_easy_perform)>(TrySharedLibraryFunction(library, "curl_easy_perform"));
        t.curl_easy_cleanup = reinterpret_cast<decltype(t.curl_easy_cleanup)>(TrySharedLibraryFunction(library, "curl_easy_cleanup"));
        t.curl_easy_getinfo = reinterpret_cast<decltype(t.curl_easy_getinfo)>(TrySharedLibraryFunction(library, "curl_easy_getinfo"));
        t.curl_easy_strerror = reinterpret_cast<decltype(t.curl_easy_strerror)>(TrySharedLibraryFunction(library, "curl_easy_strerror"));
        // One missing function makes the whole table unusable, so Perform needs to test only this
        // flag before it calls through any pointer.
        t.complete = t.curl_easy_init && t.curl_easy_setopt && t.curl_easy_perform && t.curl_easy_cleanup &&
                     t.curl_easy_getinfo && t.curl_easy_strerror;
        return t;
    }();
    return api;
}

// Percent-encodes what a URL path cannot hold as it is.
std::string EncodePath(const std::string& path) {
    std::string out;
    for (unsigned char c : path) {
        // The slash stays, so folders remain separate. The percent sign is not in the list, so the
        // input must be a plain path: a blank becomes %20, but a ready-made %20 would become
        // %2520.
        if (std::isalnum(c) || std::strchr("/-._~!$&'()*+,;=:@", c)) out += static_cast<char>(c);
        else {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            out += hex;
        }
    }
    return out;
}

// The state of one request, which libcurl hands back to WriteBody as its user pointer. It must
// outlive the Perform call. When both `text` and `file` are set, `text` wins; `total` is only
// passed on to `progress`, with -1 for unknown.
struct Transfer {
    std::string* text = nullptr;  // collected answer, or
    File* file = nullptr;         // the file written
    int64_t written = 0;
    bool failed = false;
    std::function<void(int64_t, int64_t)> progress;
    int64_t total = -1;
    std::atomic<bool>* stop = nullptr;
};

// libcurl calls this for each block of the body. Any result other than the block's length makes it
// end the transfer with an error, so returning 0 is the way to abort.
size_t WriteBody(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    // Tested before the block is stored, so nothing more reaches the file once a stop is seen.
    if (t->stop && *t->stop) return 0;
    if (t->text) {
        // The limit is 16 * 1048576 = 16777216 bytes, tested before appending so that the text
        // never grows beyond it.
        if (t->text->size() + n > (size_t{16} << 20)) return 0;  // a listing is never this long
        t->text->append(data, n);
    } else if (t->file) {
        if (t->file->Write(data, static_cast<int64_t>(n)) != static_cast<int64_t>(n)) {
            // Lets Download tell a local write error from a network error, since libcurl reports
            // only that the callback refused the data.
            t->failed = true;
            return 0;
        }
    }
    t->written += static_cast<int64_t>(n);
    // Runs on the thread that called Perform, after the block has been stored and counted.
    if (t->progress) t->progress(t->written, t->total);
    return n;
}

// Runs one request; the reason in *error on failure.
bool Perform(const std::string& url, const std::string& userPwd, bool headOnly, Transfer* t, int64_t* length,
             std::string* error) {
    // Each call makes and frees its own handle, so no connection is carried from one request to
    // the next. With `headOnly` the callback is not registered, and `t` may then be null.
    const CurlApi& c = Curl();
    if (!c.complete) {
        if (error) *error = "the FTP library (libcurl) is not installed";
        return false;
    }
    CurlHandle* h = c.curl_easy_init();
    if (!h) {
        if (error) *error = "the FTP library could not start";
        return false;
    }
    // libcurl writes its message here during the transfer, so the buffer must live until the
    // handle is freed. It starts empty so that the end of this function can see whether a message
    // came.
    char buffer[256] = "";
    c.curl_easy_setopt(h, kOptUrl, url.c_str());
    c.curl_easy_setopt(h, kOptErrorBuffer, buffer);
    // Keeps libcurl from using signals for its timeouts, which would disturb a program with
    // several threads.
    c.curl_easy_setopt(h, kOptNoSignal, 1L);
    c.curl_easy_setopt(h, kOptFailOnError, 1L);
    c.curl_easy_setopt(h, kOptConnectTimeout, 20L);
    // Passive transfers then use PASV without trying EPSV first.
    c.curl_easy_setopt(h, kOptFtpUseEpsv, 0L);
    // Without this option libcurl logs in to an FTP server as anonymous.
    if (!userPwd.empty()) c.curl_easy_setopt(h, kOptUserPwd, userPwd.c_str());
    if (headOnly) {
        c.curl_easy_setopt(h, kOptNoBody, 1L);
    } else {
        c.curl_easy_setopt(h, kOptWriteFunction, &WriteBody);
        c.curl_easy_setopt(h, kOptWriteData, t);
    }
    // Turns off libcurl's own progress meter; progress is reported from WriteBody instead.
    c.curl_easy_setopt(h, kOptNoProgress, 1L);
    const int rc = c.curl_easy_perform(h);
    // The handle must still exist for this query, so it comes before the cleanup. A value of -1
    // means that the size is not known.
    if (length) {
        int64_t v = -1;
        if (c.curl_easy_getinfo(h, kInfoContentLengthDownloadT, &v) == 0) *length = v;
    }
    c.curl_easy_cleanup(h);
    // The buffer holds the more exact reason; the general text for the code serves when it stayed
    // empty.
    if (rc != 0 && error) *error = buffer[0] ? buffer : c.curl_easy_strerror(rc);
    return rc == 0;
}

}  // namespace

bool ParseFtpUrl(const std::string& text, FtpAddress* out) {
    std::string s = text;
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.pop_back();
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.erase(0, 1);
    FtpAddress a;
    const size_t scheme = s.find("://");
    if (scheme != std::string::npos) {
        a.scheme = s.substr(0, scheme);
        for (char& ch : a.scheme) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        s = s.substr(scheme + 3);
    } else {
        a.scheme = "ftp";
    }
    // The path is split off first, so that an '@' or ':' in a file name is not taken for part of
    // the host.
    const size_t slash = s.find('/');
    std::string host = s.substr(0, slash);
    a.path = slash == std::string::npos ? std::string() : s.substr(slash);
    // The last '@' counts, because a password may hold one itself: "u:p@w@host" still gives
    // "host".
    if (const size_t at = host.rfind('@'); at != std::string::npos) host = host.substr(at + 1);
    if (const size_t colon = host.find(':'); colon != std::string::npos) {
        const std::string port = host.substr(colon + 1);
        host.resize(colon);
        // At most five digits keeps std::stoi within range; 99999 is converted and then refused by
        // the range test below.
        if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos) return false;
        a.port = std::stoi(port);
        if (a.port < 1 || a.port > 65535) return false;
    }
    if (host.empty() || host.find_first_of(" \t\\") != std::string::npos) return false;
    a.server = host;
    if (out) *out = a;
    return true;
}

bool IsSafeDownloadName(const std::string& name) {
    if (name.empty() || name == "." || name == ".." || name.size() > 255) return false;
    // The bytes are read as unsigned, otherwise those from 0x80 up could be negative, and accented
    // names would fail the test for control characters.
    for (unsigned char c : name)
        if (c < 32 || c == '/' || c == '\\' || c == ':') return false;
    return true;
}

// "-rw-r--r-- 1 ftp ftp 1234 Jan 05 12:30 my song.ogg" gives the name "my song.ogg" and size 1234.
// `entry` is written only when the whole line fits.
bool ParseFtpListLine(const std::string& raw, FtpEntry* entry) {
    std::string line = raw;
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    if (line.size() < 10 || std::strchr("dl-", line[0]) == nullptr) return false;
    // permissions, links, owner, group, size, month, day, time or year, then the name.
    size_t at = 0;
    std::string fields[8];
    // Runs of blanks between columns are skipped, and each column must be followed by a blank, so
    // no field is empty after the loop and a line that ends too early is refused.
    for (std::string& f : fields) {
        while (at < line.size() && line[at] == ' ') ++at;
        const size_t end = line.find(' ', at);
        if (end == std::string::npos) return false;
        f = line.substr(at, end - at);
        at = end;
    }
    if (at >= line.size()) return false;
    ++at;  // the one blank before the name; a name may begin with blanks of its own
    std::string name = line.substr(at);
    if (line[0] == 'l') {
        // A link is listed as "name -> target"; only the part before the arrow is its name on the
        // server.
        if (const size_t arrow = name.find(" -> "); arrow != std::string::npos) name.resize(arrow);
    }
    if (name.empty()) return false;
    FtpEntry e;
    e.name = name;
    e.folder = line[0] == 'd';
    // A size column that is not a plain number gives -1, the value for unknown.
    e.size = fields[4].find_first_not_of("0123456789") == std::string::npos ? std::stoll(fields[4]) : -1;
    if (entry) *entry = e;
    return true;
}

FtpSession::~FtpSession() { Disconnect(); }

std::string FtpSession::Url(const std::string& path) const {
    std::string p = path.empty() || path[0] != '/' ? "/" + path : path;
    // A path from the server's root: "ftp://host/%2F..." would be absolute; the tree's
    // paths are relative to the log-in folder as the server shows it.
    return "ftp://" + server_ + ":" + std::to_string(port_) + EncodePath(p);
}

bool FtpSession::Connect(const std::string& server, int port, const std::string& user, const std::string& password,
                         std::string* error) {
    Disconnect();
    // Url reads the server and port members, so they must be set before the request below.
    server_ = server;
    port_ = port;
    user_ = user;
    password_ = password;
    std::string listing;
    Transfer t;
    t.text = &listing;
    const std::string userPwd = user.empty() ? std::string() : user + ":" + password;
    // The listing itself is discarded; only the success of the request counts.
    connected_ = Perform(Url("/"), userPwd, false, &t, nullptr, error);
    return connected_;
}

// Clearing the flag is enough, as no handle stays open between requests.
void FtpSession::Disconnect() { connected_ = false; }

bool FtpSession::List(const std::string& folder, std::vector<FtpEntry>* entries, std::string* error) {
    if (!connected_) {
        if (error) *error = "not connected";
        return false;
    }
    std::string path = folder.empty() ? "/" : folder;
    // The closing slash tells libcurl to list a folder rather than fetch a file of that name.
    if (path.back() != '/') path += '/';
    std::string listing;
    Transfer t;
    t.text = &listing;
    const std::string userPwd = user_.empty() ? std::string() : user_ + ":" + password_;
    if (!Perform(Url(path), userPwd, false, &t, nullptr, error)) return false;
    // Cleared only after the request succeeded, so a failure leaves the caller's earlier list as
    // it was.
    entries->clear();
    size_t at = 0;
    while (at < listing.size()) {
        size_t end = listing.find('\n', at);
        if (end == std::string::npos) end = listing.size();
        FtpEntry e;
        // The parser refuses empty names, so reading the first character is valid; it also strips
        // the '\r' left at the end of a line.
        if (ParseFtpListLine(listing.substr(at, end - at), &e) && e.name[0] != '.') entries->push_back(e);
        at = end + 1;
    }
    return true;
}

bool FtpSession::Download(const std::string& remotePath, const std::string& localPath,
                          const std::function<void(int64_t, int64_t)>& progress, std::string* error) {
    // A Stop from before this call is forgotten; only one that comes later ends this download.
    stop_ = false;
    if (!connected_) {
        if (error) *error = "not connected";
        return false;
    }
    const std::string userPwd = user_.empty() ? std::string() : user_ + ":" + password_;
    // The size first: a download is complete only when it has that many bytes.
    int64_t total = -1;
    // Nothing has been created yet if this fails. When the server gives no size, `total` is -1 and
    // the length test below is skipped.
    if (!Perform(Url(remotePath), userPwd, true, nullptr, &total, error)) return false;
    // Lies beside the target, so the final rename stays within one folder.
    const std::string temp = localPath + ".part~";
    File f;
    if (!f.Open(temp, OpenMode::CreateAlways)) {
        if (error) *error = "the file " + temp + " cannot be written";
        return false;
    }
    Transfer t;
    t.file = &f;
    t.progress = progress;
    t.total = total;
    t.stop = &stop_;
    bool ok = Perform(Url(remotePath), userPwd, false, &t, nullptr, error);
    // Closed before the rename or the deletion; a failed close counts as a failed write.
    const bool closed = f.Close();
    if (ok && (t.failed || !closed)) {
        ok = false;
        if (error) *error = "the file " + localPath + " cannot be written";
    }
    // With 900 bytes received of 1000, the download fails even though libcurl reported success.
    if (ok && total >= 0 && t.written != total) {
        ok = false;
        if (error)
            *error = "the download is short: " + std::to_string(t.written) + " of " + std::to_string(total) + " bytes";
    }
    // The last step, so an existing local file stays untouched until the new one has passed the
    // tests above.
    if (ok && !RenameWin(ToWindowsPath(temp), ToWindowsPath(localPath), true)) {
        ok = false;
        if (error) *error = "the file " + localPath + " cannot be replaced";
    }
    // Every failure after the temporary file was opened comes through here, including a stop,
    // which Perform reports as an error.
    if (!ok) DeleteFile(temp);
    return ok;
}

}  // namespace plat::os
