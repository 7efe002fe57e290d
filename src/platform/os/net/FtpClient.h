// An FTP client for downloading single files: addresses given as FTP URLs or bare server
// names, folder listings, and downloads that land complete or not at all. It stands on
// libcurl ("libcurl.so.4"), opened on first use; without it every call fails with a reason.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace plat::os {

// An address: "ftp://[user[:password]@]server[:port][/path]" or "server[/path]". False
// for anything else (another scheme, an empty server, a bad port).
struct FtpAddress {
    std::string scheme;  // "ftp"
    std::string server;
    int port = 21;
    std::string path;  // "/folder/file", "" for the start folder
};
bool ParseFtpUrl(const std::string& text, FtpAddress* out);

// A server's name for a file is used as a local file name only when it stays inside the
// download folder: not empty, not "." or "..", no '/', '\\', ':' or control characters.
bool IsSafeDownloadName(const std::string& name);

struct FtpEntry {
    std::string name;
    bool folder = false;
    int64_t size = -1;
};
// One line of a Unix-style "LIST" answer into an entry; false for lines that are none
// (a "total" line, an odd line).
bool ParseFtpListLine(const std::string& line, FtpEntry* entry);

class FtpSession {
public:
    FtpSession() = default;
    ~FtpSession();
    FtpSession(const FtpSession&) = delete;
    FtpSession& operator=(const FtpSession&) = delete;

    // Logs in (empty user: anonymous) and lists the root folder to prove the connection.
    bool Connect(const std::string& server, int port, const std::string& user, const std::string& password,
                 std::string* error);
    bool Connected() const { return connected_; }
    void Disconnect();
    // The entries of a folder ("/" or "/a/b"), names beginning with "." left out.
    bool List(const std::string& folder, std::vector<FtpEntry>* entries, std::string* error);
    // Downloads the remote file to `localPath`: written under a temporary name in the same
    // folder, read to the end, compared with the size the server gives, and renamed to the
    // local path only when complete. `progress` gets the bytes so far and the total (-1
    // unknown). False with the reason otherwise; no file is left then.
    bool Download(const std::string& remotePath, const std::string& localPath,
                  const std::function<void(int64_t done, int64_t total)>& progress, std::string* error);
    // Asks a running transfer to stop (any thread).
    void Stop() { stop_ = true; }

private:
    std::string Url(const std::string& path) const;
    std::string server_, user_, password_;
    int port_ = 21;
    bool connected_ = false;
    std::atomic<bool> stop_{false};
};

}  // namespace plat::os
