#pragma once

#include <windows.h>
#include <richedit.h>

#include <functional>
#include <string>

#include "common/handles_win.h"

// Icons loaded from the executable's resources; the shared system icon is
// never put in one of these.
struct IconHandleTraits {
    using Handle = HICON;
    static Handle invalid() { return nullptr; }
    static bool isValid(Handle h) { return h != nullptr; }
    static void close(Handle h) { DestroyIcon(h); }
};
using IconHandle = UniqueHandle<IconHandleTraits>;

// The licence agreement shown before an interactive install: the licence
// text, "I accept" / "I do not accept" and the flat Next and Cancel buttons.
// The window decides nothing itself: Next runs `onAccept`, Cancel and the
// close box run `onCancel`. It is built hidden; the caller shows it and runs
// the message loop. Destroying the window posts WM_QUIT.
//
// One window exists at a time: its window procedure finds it through a
// process-wide pointer that the constructor sets and the destructor clears.
class EulaWindow {
public:
    // Throws std::runtime_error("Failed to create EULA window") when the
    // top-level window cannot be created.
    EulaWindow(std::string licenseText, std::wstring title, std::function<void()> onAccept,
               std::function<void()> onCancel);
    ~EulaWindow();

    EulaWindow(const EulaWindow&) = delete;
    EulaWindow& operator=(const EulaWindow&) = delete;

    // Null once the window has been destroyed (by an action, for instance).
    HWND hwnd() const { return window_.get(); }

    // Whether the licence box is a rich edit (links work) rather than the
    // plain edit used when Msftedit.dll cannot be loaded.
    bool richEditAvailable() const { return richEditAvailable_; }

    // Either may be empty, and either may be replaced while the window lives
    // (the install flow needs the window handle to build them).
    std::function<void()> onAccept;
    std::function<void()> onCancel;

private:
    static LRESULT CALLBACK windowProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK keepFocusCues(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam,
                                          UINT_PTR subclassId, DWORD_PTR referenceData);
    static LRESULT CALLBACK drawFlatButton(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam,
                                           UINT_PTR subclassId, DWORD_PTR referenceData);

    void loadIcon();
    void registerWindowClass();
    void createTopLevelWindow();
    void createBackgroundBrush();
    void applyTitleBarTheme();
    void createFonts();
    void rebuildChildren();
    void createChildren();
    void setUpLicenseBox();
    void removeSubclasses();
    void destroyChildren();
    void forgetWindow();
    void onSettingChange(LPARAM lParam);
    void onDpiChanged(WPARAM wParam, const RECT& suggested);
    void onCommand(WORD controlId);
    void openLink(const ENLINK& link);
    void moveFocus(WPARAM wParam, LPARAM lParam);
    int defaultButtonId() const;
    LRESULT controlColors(UINT message, HDC dc, HWND control);
    HBRUSH backgroundBrush() const;

    // The msftedit library stays loaded while a rich edit may exist, so it
    // is declared before the window that holds the controls.
    LibraryHandle richEditLibrary_;
    WindowHandle window_;
    // Child controls belong to the top-level window, which destroys them.
    HWND licenseBox_ = nullptr;
    HWND acceptRadio_ = nullptr;
    HWND declineRadio_ = nullptr;
    HWND nextButton_ = nullptr;
    HWND cancelButton_ = nullptr;
    HWND headingLabel_ = nullptr;
    HWND explanationLabel_ = nullptr;
    HWND iconControl_ = nullptr;
    FontHandle bodyFont_;
    FontHandle titleFont_;
    BrushHandle darkBrush_;  // the background in dark mode; light mode uses the system brush
    IconHandle ownedIcon_;   // empty when `iconImage_` is the system icon
    HICON iconImage_ = nullptr;
    int dpi_ = 96;
    bool darkMode_ = false;
    bool richEditAvailable_ = false;
    bool classRegistered_ = false;
    std::wstring title_;
    std::string licenseText_;
};
