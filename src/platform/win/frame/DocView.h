// Documents, views and the document template of the multiple-document frame: a
// template makes a document, its frame window (the caller's kind) and one view
// filling the frame's client; the frame asks the document before it closes and
// the document goes with the frame.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/win/windows/Window.h"

namespace plat::win {

class View;
class DocTemplate;

class Document {
public:
    virtual ~Document();
    // False: the new window is discarded.
    virtual bool OnNewDocument() { return true; }
    // False keeps the frame open.
    virtual bool CanCloseFrame(HWND frame) {
        (void)frame;
        return true;
    }
    void SetTitle(const std::string& title);
    const std::string& GetTitle() const { return title_; }
    View* GetFirstView() const { return views_.empty() ? nullptr : views_.front(); }
    HWND Frame() const { return frame_; }
    DocTemplate* Template() const { return template_; }

private:
    friend class DocTemplate;
    friend class View;
    std::vector<View*> views_;
    HWND frame_ = nullptr;
    DocTemplate* template_ = nullptr;
    std::string title_;
};

class View : public WindowHook {
public:
    ~View() override;
    Document* GetDocument() const { return doc_; }
    virtual void OnDraw(HDC dc) { (void)dc; }
    // WM_PAINT goes to OnDraw.
    LRESULT WindowProc(UINT msg, WPARAM w, LPARAM l) override;

private:
    friend class DocTemplate;
    Document* doc_ = nullptr;
};

class DocTemplate {
public:
    using DocumentFactory = std::function<Document*()>;
    using ViewFactory = std::function<View*()>;
    DocTemplate(int resourceId, DocumentFactory document, ViewFactory view);
    virtual ~DocTemplate();
    int ResourceId() const { return resourceId_; }

    // File New: a document, its frame and its view; the document's OnNewDocument
    // decides. Returns the document, or null (nothing is left behind).
    Document* OpenNewDocument();
    // Makes the frame window of a new document (shown or not as the kind decides).
    virtual HWND CreateNewFrame(Document* doc, Document* other) = 0;
    const std::vector<Document*>& Documents() const { return docs_; }
    // Asks the document's frame to close (WM_CLOSE); true when it went.
    bool CloseDocument(Document* doc);
    // Destroys every frame without asking.
    void CloseAllDocuments();

private:
    struct FrameHook;
    friend struct FrameHook;
    void Forget(Document* doc);
    int resourceId_;
    DocumentFactory makeDocument_;
    ViewFactory makeView_;
    std::vector<Document*> docs_;
};

// The view window class ("QorView") the template creates its views with.
constexpr const char* kViewClass = "QorView";

}  // namespace plat::win
