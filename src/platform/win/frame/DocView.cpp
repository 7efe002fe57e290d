// Documents, views and the document template.
#include "platform/win/frame/DocView.h"

#include <algorithm>
#include <string_view>

#include "platform/gfx/DC.h"
#include "platform/win/frame/Frame.h"

namespace plat::win {

namespace {
void RegisterViewClass() {
    static bool done = false;
    if (done) return;
    WNDCLASS wc;
    wc.style = CS_DBLCLKS;  // views tell double clicks apart, as the document views do
    wc.lpfnWndProc = &DefWindowProc;
    wc.lpszClassName = kViewClass;
    wc.hCursor = LoadCursor(IDC_ARROW);
    RegisterClass(&wc);
    done = true;
}
bool IsMdiClient(HWND h) {
    char name[32] = "";
    GetClassName(h, name, sizeof name);
    return std::string_view(name) == MDICLIENT_CLASS;
}
}  // namespace

Document::~Document() = default;

void Document::SetTitle(const std::string& title) { title_ = title; }

View::~View() {
    if (doc_) std::erase(doc_->views_, this);
}

LRESULT View::WindowProc(UINT msg, WPARAM w, LPARAM l) {
    if (msg == WM_PAINT) {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(Handle(), &ps);
        OnDraw(dc);
        EndPaint(Handle(), &ps);
        return 0;
    }
    return Default(msg, w, l);
}

// The frame of a document: asks before closing, keeps the view filling its client,
// and takes the document and view along when it goes.
struct DocTemplate::FrameHook : WindowHook {
    DocTemplate* owner = nullptr;
    Document* doc = nullptr;
    LRESULT WindowProc(UINT msg, WPARAM w, LPARAM l) override {
        switch (msg) {
            case WM_CLOSE:
                if (doc && !doc->CanCloseFrame(Handle())) return 0;
                // A child of the MDI client goes through the client, which hands the
                // activation to the next child (the commands of the active document
                // follow it); any other frame is destroyed directly.
                if (HWND parent = GetParent(Handle()); parent && IsMdiClient(parent))
                    SendMessage(parent, WM_MDIDESTROY, reinterpret_cast<WPARAM>(Handle()), 0);
                else
                    DestroyWindow(Handle());
                return 0;
            case WM_SIZE: {
                LRESULT r = Default(msg, w, l);
                if (View* v = doc ? doc->GetFirstView() : nullptr; v && v->Handle()) {
                    RECT c{};
                    GetClientRect(Handle(), &c);
                    MoveWindow(v->Handle(), 0, 0, c.right, c.bottom, true);
                }
                return r;
            }
            case WM_SETFOCUS:
                if (View* v = doc ? doc->GetFirstView() : nullptr; v && v->Handle()) SetFocus(v->Handle());
                return Default(msg, w, l);
            case WM_NCDESTROY: {
                LRESULT r = Default(msg, w, l);
                Document* d = doc;
                DocTemplate* t = owner;
                doc = nullptr;
                Detach();
                if (t && d) t->Forget(d);
                delete this;
                return r;
            }
            default: return Default(msg, w, l);
        }
    }
};

DocTemplate::DocTemplate(int resourceId, DocumentFactory document, ViewFactory view)
    : resourceId_(resourceId), makeDocument_(std::move(document)), makeView_(std::move(view)) {}

DocTemplate::~DocTemplate() { CloseAllDocuments(); }

void DocTemplate::Forget(Document* doc) {
    std::erase(docs_, doc);
    std::vector<View*> views = doc->views_;
    for (View* v : views) {
        v->Detach();
        delete v;
    }
    delete doc;
}

Document* DocTemplate::OpenNewDocument() {
    RegisterViewClass();
    Document* doc = makeDocument_ ? makeDocument_() : nullptr;
    if (!doc) return nullptr;
    doc->template_ = this;
    HWND frame = CreateNewFrame(doc, nullptr);
    if (!frame) {
        delete doc;
        return nullptr;
    }
    doc->frame_ = frame;
    docs_.push_back(doc);
    auto* hook = new FrameHook;
    hook->owner = this;
    hook->doc = doc;
    hook->Attach(frame);
    View* view = makeView_ ? makeView_() : nullptr;
    if (view) {
        view->doc_ = doc;
        doc->views_.push_back(view);
        RECT c{};
        GetClientRect(frame, &c);
        view->Create(0, kViewClass, "", WS_CHILD | WS_VISIBLE, 0, 0, c.right, c.bottom, frame, 0xE900);
        // The frame was activated (and given the focus) before its view existed: the
        // keys go on to the view, as they do whenever the frame gets the focus later.
        if (view->Handle() && GetFocus() == frame) SetFocus(view->Handle());
    }
    if (!doc->OnNewDocument()) {
        DestroyWindow(frame);
        return nullptr;
    }
    return doc;
}

bool DocTemplate::CloseDocument(Document* doc) {
    if (!doc || std::find(docs_.begin(), docs_.end(), doc) == docs_.end()) return false;
    HWND frame = doc->frame_;
    SendMessage(frame, WM_CLOSE, 0, 0);
    return !IsWindow(frame);
}

void DocTemplate::CloseAllDocuments() {
    std::vector<Document*> docs = docs_;
    for (Document* d : docs)
        if (std::find(docs_.begin(), docs_.end(), d) != docs_.end() && IsWindow(d->frame_)) DestroyWindow(d->frame_);
}

}  // namespace plat::win
