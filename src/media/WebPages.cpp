// The web playlists and pages beside a Windows Media export (see WebPages.h).
#include "media/WebPages.h"

#include "media/WMVExport.h"
#include "platform/os/files/Path.h"

namespace {

// The folder (with its separator), the name and the extension of a path.
void SplitWebPath(const std::string& path, std::string* folder, std::string* name, std::string* ext) {
    // Both separators count, and the folder keeps its own, so folder + name + ext gives the path
    // back unchanged. "C:\out\a.b.wmv" splits into "C:\out\", "a.b" and ".wmv".
    const size_t slash = path.find_last_of("\\/");
    *folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    const std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
    // The dot is looked for in the file part alone, so a dot in a folder name never cuts the path.
    // Without a dot the extension is empty.
    const size_t dot = file.rfind('.');
    *name = dot == std::string::npos ? file : file.substr(0, dot);
    *ext = dot == std::string::npos ? std::string() : file.substr(dot);
}

const char* Flag(int32_t v) { return v ? "1" : "0"; }

}  // namespace

// Completes the file when a writer goes out of scope still open. The result is dropped here, so a
// caller that needs to know whether the write worked has to call CloseAll itself.
MarkupWriter::~MarkupWriter() {
    if (open_) CloseAll();
}

// Adds to the text in memory; nothing reaches the disk before CloseAll. depth_ must not be
// negative, because the cast would turn it into a huge tab count.
void MarkupWriter::Line(const std::string& text) { content_ += std::string(static_cast<size_t>(depth_), '\t') + text + "\r\n"; }

int32_t MarkupWriter::Open(const std::string* path) {
    if (!path) return MARKUP_E_POINTER;
    // The file is created (or emptied) now, and completed by CloseAll.
    if (!plat::os::WriteFileReplacingWin(*path, std::string(), false)) return MARKUP_E_FAIL;
    // The state is reset only once the file could be created. Text collected for an earlier path
    // is discarded here, so a writer is closed before it is opened again.
    path_ = *path;
    content_.clear();
    depth_ = 0;
    endTags_.clear();
    open_ = true;
    return 0;
}

int32_t MarkupWriter::OpenAsx(const std::string* path, const std::string* author, const std::string* title,
                              const std::string* copyright, const std::string* abstract) {
    // On failure the writer is not opened, and the error goes back before any tag is collected.
    if (const int32_t r = Open(path)) return r;
    const MarkupAttribute version{"version", "3.0", 1};
    // The ASX element is left open on return, so what the caller adds nests inside it; CloseAll
    // writes its end tag.
    BeginElement("ASX", &version, 1);
    const struct {
        const std::string* text;
        const char* comment;
        const char* element;
    } parts[4] = {{author, "Author of the show", "AUTHOR"},
                  {title, "Title of the show", "TITLE"},
                  {copyright, "Copyright info for the show", "COPYRIGHT"},
                  {abstract, "Abstract that is shown when mouse over title", "ABSTRACT"}};
    // The table's order is the order in the file. A null text leaves out both the element and the
    // comment that announces it.
    for (const auto& p : parts) {
        if (!p.text) continue;
        Comment(p.comment, true);
        BeginElement(p.element);
        Text(p.text);
        EndElement();
    }
    return 0;
}

namespace {
// "<name" and its attributes, as an element's start or an empty element begins.
std::string OpenTagText(const char* name, const MarkupAttribute* attributes, int count) {
    // The closing bracket is left off so that BeginElement can end the tag as a start tag and
    // EmptyElement as a self-closed one. An attribute HREF with the value a.wmv becomes HREF =
    // "a.wmv", or HREF = a.wmv when quoted is 0.
    std::string line = std::string("<") + name;
    for (int i = 0; i < count; ++i) {
        const MarkupAttribute& a = attributes[i];
        line += " " + a.name + " = " + (a.quoted ? "\"" + a.value + "\"" : a.value);
    }
    return line;
}
}  // namespace

int32_t MarkupWriter::BeginElement(const char* name, const MarkupAttribute* attributes, int count) {
    if (!open_) return MARKUP_E_FAIL;
    // Null attributes are fine with a count of 0, which is what the default arguments pass.
    if (!name || (count > 0 && !attributes)) return MARKUP_E_POINTER;
    const std::string line = OpenTagText(name, attributes, count);
    // The end tag is stored now, so EndElement needs no name and elements close in reverse order.
    // Between calls depth_ equals the number of stored end tags; the two must change together.
    endTags_.push_back(std::string("</") + name + ">");
    Line(line + ">");
    ++depth_;
    return 0;
}

int32_t MarkupWriter::EndElement() {
    if (!open_) return MARKUP_E_FAIL;
    if (endTags_.empty()) return MARKUP_E_ABORT;
    // Lowered before the line is written, so the end tag stands in the same column as its start
    // tag. The check above keeps the depth from going below 0.
    --depth_;
    Line(endTags_.back());
    endTags_.pop_back();
    return 0;
}

int32_t MarkupWriter::EmptyElement(const char* name, const MarkupAttribute* attributes, int count) {
    if (!open_) return MARKUP_E_FAIL;
    if (!name || (count > 0 && !attributes)) return MARKUP_E_POINTER;
    // Neither the depth nor the stored end tags change, so an empty element takes no EndElement;
    // an extra one would close its parent.
    const std::string line = OpenTagText(name, attributes, count);
    Line(line + "/>");
    return 0;
}

int32_t MarkupWriter::Text(const std::string* text) {
    if (!open_) return MARKUP_E_FAIL;
    if (!text) return MARKUP_E_POINTER;
    Line(*text);
    return 0;
}

int32_t MarkupWriter::Comment(const std::string& text, bool indent) {
    if (!open_) return MARKUP_E_FAIL;
    // Without indent the depth is set to 0 for this one line, which puts the comment in the first
    // column, and is then restored for the elements still open.
    const int depth = depth_;
    if (!indent) depth_ = 0;
    Line("<!--" + text + "-->");
    depth_ = depth;
    return 0;
}

int32_t MarkupWriter::CloseAll() {
    // A second call ends here, so the file is written once per Open.
    if (!open_) return MARKUP_E_FAIL;
    while (!endTags_.empty()) EndElement();
    // Must follow the loop: EndElement refuses to work on a closed writer and would pop nothing,
    // so the loop would never end. Clearing it before the write also keeps the destructor from
    // trying again after a failure.
    open_ = false;
    return plat::os::WriteFileReplacingWin(path_, content_, false) ? 0 : MARKUP_E_FAIL;
}

int32_t MakeWvxPath(const std::string& output, bool local, std::string* out) {
    if (output.empty() || !out) return MARKUP_E_POINTER;
    std::string folder, name, ext;
    // "C:\out\show.wmv" gives "C:\out\show.wvx", or "C:\out\test_local.wvx" for the local
    // playlist.
    SplitWebPath(output, &folder, &name, &ext);
    *out = folder + (local ? std::string("test_local") : name) + ".wvx";
    return 0;
}

namespace {
// A null file means the page takes the base's own name: "C:\web\talk" gives "C:\web\talk.htm".
// With a fixed file name only the folder of the base matters, so two bases in one folder share
// that page.
int32_t PageBeside(const std::string& base, const char* file, std::string* out) {
    if (base.empty() || !out) return MARKUP_E_POINTER;
    std::string folder, name, ext;
    SplitWebPath(base, &folder, &name, &ext);
    *out = folder + (file ? std::string(file) : name + ".htm");
    return 0;
}
}  // namespace

int32_t MakeFramesetPath(const std::string& base, std::string* out) { return PageBeside(base, nullptr, out); }
int32_t MakeSlidePagePath(const std::string& base, std::string* out) { return PageBeside(base, "slide.htm", out); }
int32_t MakePlayerPagePath(const std::string& base, std::string* out) { return PageBeside(base, "mp.htm", out); }

int32_t WriteWvxPlaylist(const CWMVExport& e, const std::string& output, bool local) {
    // The local playlist is written whatever the option says; the web one only when it is asked
    // for, and leaving it out counts as success.
    if (!local && !e.webWVX) return 0;
    std::string path;
    if (MakeWvxPath(output, local, &path) != 0) return MARKUP_E_FAIL;
    const std::string* t = e.showTexts;
    // Turns an empty show text into null, the form in which OpenAsx skips a part and the tests
    // below leave out an element.
    auto text = [&](int i) { return t[i].empty() ? nullptr : &t[i]; };
    MarkupWriter w;
    w.OpenAsx(&path, text(4), text(9), text(5), text(3));
    if (text(6)) {
        const MarkupAttribute a[2] = {{"HREF", t[6], 1}, {"STYLE", "MARK", 1}};
        w.EmptyElement("LOGO", a, 2);
    }
    if (text(8)) {
        const MarkupAttribute a[2] = {{"HREF", t[8], 1}, {"TARGET", "_blank", 1}};
        w.EmptyElement("MOREINFO", a, 2);
    }
    // The link and the abstract belong to the banner, so texts 1 and 0 are left out when there is
    // no banner image in text 2.
    if (text(2)) {
        const MarkupAttribute banner{"HREF", t[2], 1};
        w.BeginElement("BANNER", &banner, 1);
        if (text(1)) {
            const MarkupAttribute more{"HREF", t[1], 1};
            w.EmptyElement("MOREINFO", &more, 1);
        }
        if (text(0)) {
            w.BeginElement("ABSTRACT");
            w.Text(text(0));
            w.EndElement();
        }
        w.EndElement();
    }
    std::string folder, name, ext;
    SplitWebPath(output, &folder, &name, &ext);
    std::string address;
    if (local) {
        address = output;
    } else {
        // Text 7 is the web folder and gets a slash if it lacks one: "media" with show.wmv gives
        // "media/show.wmv". When it is empty the bare file name stays, which is relative to the
        // playlist.
        address = t[7];
        if (!address.empty() && address.back() != '/') address += '/';
        address += name + ext;
    }
    w.BeginElement("ENTRY");
    const MarkupAttribute ref{"HREF", address, 1};
    w.EmptyElement("REF", &ref, 1);
    w.EndElement();
    w.CloseAll();
    return 0;
}

int32_t WriteSlideshowPages(const CWMVExport& e, const std::string& output) {
    if (!e.slideshow) return 0;
    const WebPageOptions& o = e.webOptions;
    // A page whose path cannot be built sets this, and the remaining pages are still tried.
    int32_t result = 0;
    std::string path;
    if (MakeFramesetPath(o.basePath, &path) != 0) {
        result = MARKUP_E_FAIL;
    } else {
        MarkupWriter w;
        if (w.Open(&path) == 0) {
            w.BeginElement("HTML");
            w.BeginElement("HEAD");
            w.BeginElement("TITLE");
            if (!o.title.empty()) w.Text(&o.title);
            w.EndElement();
            w.EndElement();
            // The player column is 340 pixels wide and the slide column takes the rest.
            const MarkupAttribute cols{"COLS", "340,*", 1};
            w.BeginElement("FRAMESET", &cols, 1);
            // The two SRC names must match those that MakePlayerPagePath and MakeSlidePagePath
            // build. They are relative, so the three pages have to stay in one folder.
            const MarkupAttribute player[2] = {{"NAME", "MPLAYER", 1}, {"SRC", "mp.htm", 1}};
            w.BeginElement("FRAME", player, 2);
            w.EndElement();
            // The frame name SLIDE is also the player's DefaultFrame value in the parameters
            // below; change both together.
            const MarkupAttribute slide[2] = {{"NAME", "SLIDE", 1}, {"SRC", "slide.htm", 1}};
            w.BeginElement("FRAME", slide, 2);
            w.EndElement();
            w.EndElement();
            w.EndElement();
            w.CloseAll();
        }
    }
    if (MakeSlidePagePath(o.basePath, &path) != 0) {
        result = MARKUP_E_FAIL;
    } else {
        MarkupWriter w;
        if (w.Open(&path) == 0) {
            w.BeginElement("HTML");
            w.BeginElement("BODY");
            w.EndElement();
            w.EndElement();
            w.CloseAll();
        }
    }
    if (MakePlayerPagePath(o.basePath, &path) != 0) return MARKUP_E_FAIL;
    MarkupWriter w;
    if (w.Open(&path) != 0) return result;
    w.BeginElement("HTML");
    w.BeginElement("BODY");
    const MarkupAttribute object[5] = {
        {"ID", "MediaPlayer1", 1},
        {"CLASSID", "CLSID:22D6f312-B0F6-11D0-94AB-0080C74C7E95", 1},
        {"CODEBASE", "http://activex.microsoft.com/activex/controls/mplayer/en/nsmp2inf.cab#Version=6,4,5,715", 1},
        {"STANDBY", "Loading Microsoft Windows Media Player components...", 1},
        {"TYPE", "application/x-oleobject", 1}};
    w.BeginElement("OBJECT", object, 5);
    std::string folder, name, ext;
    SplitWebPath(output, &folder, &name, &ext);
    // With a web playlist the player opens show.wvx, the name MakeWvxPath gives for show.wmv, and
    // reaches the media through it; otherwise it opens the media file directly.
    const std::string fileName = name + (e.webWVX ? std::string(".wvx") : ext);
    // The bound must equal the number of entries: a larger one leaves pairs with a null name, from
    // which the attribute's std::string cannot be built. AutoSize, DefaultFrame and FileName do
    // not come from the option flags.
    const std::pair<const char*, std::string> params[18] = {
        {"AllowChangeDisplaySize", Flag(o.displayChange)}, {"AnimationAtStart", Flag(o.animation)},
        {"AutoRewind", Flag(o.autoRewind)},                {"AutoSize", "1"},
        {"AutoStart", Flag(o.autoStart)},                  {"ClickToPlay", Flag(o.clickToPlay)},
        {"DefaultFrame", "SLIDE"},                         {"EnableContextMenu", Flag(o.contextMenu)},
        {"FileName", fileName},                            {"ShowAudioControls", Flag(o.audioControls)},
        {"ShowCaptioning", Flag(o.captioning)},            {"ShowControls", Flag(o.controls)},
        {"ShowDisplay", Flag(o.display)},                  {"ShowGotoBar", Flag(o.gotoBar)},
        {"ShowPositionControls", Flag(o.positioning)},     {"ShowStatusBar", Flag(o.statusBar)},
        {"ShowTracker", Flag(o.tracker)},                  {"TransparentAtStart", Flag(o.transparent)}};
    for (const auto& [param, value] : params) {
        const MarkupAttribute a[2] = {{"Name", param, 1}, {"VALUE", value, 1}};
        w.EmptyElement("PARAM", a, 2);
    }
    w.EndElement();
    w.EndElement();
    w.EndElement();
    w.CloseAll();
    return result;
}
