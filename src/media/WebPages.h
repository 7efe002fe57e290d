// The web files beside a Windows Media export: the WVX playlists (web and local) in the
// ASX 3.0 tag format and, for a slide presentation, the frameset, slide and player
// pages, all made by one tag writer that writes an element a line, indented by tabs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CWMVExport;

constexpr int32_t MARKUP_E_FAIL = static_cast<int32_t>(0x80004005u);
constexpr int32_t MARKUP_E_POINTER = static_cast<int32_t>(0x80004003u);
constexpr int32_t MARKUP_E_ABORT = static_cast<int32_t>(0x80004004u);

struct MarkupAttribute {
    std::string name, value;
    int32_t quoted = 1;
};

// One file: lines end with CR LF; the file is complete (written under a temporary name
// and renamed) when CloseAll runs. Lines of any length are written whole.
class MarkupWriter {
public:
    ~MarkupWriter();
    int32_t Open(const std::string* path);
    int32_t OpenAsx(const std::string* path, const std::string* author, const std::string* title,
                    const std::string* copyright, const std::string* abstract);
    int32_t BeginElement(const char* name, const MarkupAttribute* attributes = nullptr, int count = 0);
    int32_t EndElement();
    int32_t EmptyElement(const char* name, const MarkupAttribute* attributes = nullptr, int count = 0);
    int32_t Text(const std::string* text);
    int32_t Comment(const std::string& text, bool indent);
    int32_t CloseAll();

private:
    void Line(const std::string& text);
    bool open_ = false;
    std::string path_, content_;
    int depth_ = 0;
    std::vector<std::string> endTags_;
};

// The options of the player page and the show texts, held by the exporter.
struct WebPageOptions {
    std::string title, basePath;
    int32_t controls = 1, positioning = 1, audioControls = 1, tracker = 1, display = 1, statusBar = 1, gotoBar = 1,
            captioning = 1, displayChange = 0, contextMenu = 0, clickToPlay = 0, autoStart = 1, autoRewind = 1,
            animation = 1, transparent = 0;
};

// Paths: the playlist beside the output (local: "test_local.wvx" there), the pages beside
// the page base path. 0, or E_POINTER for an empty path.
int32_t MakeWvxPath(const std::string& output, bool local, std::string* out);
int32_t MakeFramesetPath(const std::string& base, std::string* out);
int32_t MakeSlidePagePath(const std::string& base, std::string* out);
int32_t MakePlayerPagePath(const std::string& base, std::string* out);

// The writing functions the exporter's Open calls.
int32_t WriteWvxPlaylist(const CWMVExport& e, const std::string& output, bool local);
int32_t WriteSlideshowPages(const CWMVExport& e, const std::string& output);
