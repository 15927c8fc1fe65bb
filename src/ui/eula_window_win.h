#pragma once

#include <windows.h>
#include <richedit.h>

#include <array>
#include <functional>
#include <string>

#include "common/handles_win.h"
#include "ui/eula_layout.h"
#include "ui/theme_win.h"

// The licence agreement shown before an interactive install: the licence
// text, "I accept" / "I do not accept" and the flat Next and Cancel buttons.
// The window decides nothing itself: Next runs `onAccept`, Cancel and the
// close box run `onCancel`. It is built hidden; the caller shows it and runs
// the message loop. Destroying the window posts WM_QUIT.
//
// One window exists at a time: its window procedure finds it through a
// process-wide pointer that the constructor sets and the destructor clears.
// Where a radio button's text starts: its circle and the gap after it.
int radioButtonTextOffset(int dpi);
// The room the flat buttons leave on either side of their text.
int buttonTextPadding(int dpi);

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

    // Lifetime, theme and DPI (eula_window_win.cpp).
    void loadIcon();
    void createTopLevelWindow();
    void createFonts();
    void forgetWindow();
    void onSettingChange(LPARAM lParam);
    void onDpiChanged(WPARAM wParam, const RECT& suggested);

    // The child controls, laid out for the client area and DPI
    // (eula_controls_win.cpp).
    void rebuildChildren();
    void createChildren();
    EulaTextNeeds measureTextNeeds(int clientWidth) const;
    void setUpLicenseBox();
    void removeSubclasses();
    void destroyChildren();
    std::array<HWND*, 8> childControls();

    // Colours and the flat buttons (eula_painting_win.cpp).
    static LRESULT CALLBACK drawFlatButton(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam,
                                           UINT_PTR subclassId, DWORD_PTR referenceData);
    LRESULT controlColors(UINT message, HDC dc, HWND control);

    // Clicks, keys and links (eula_input_win.cpp).
    static LRESULT CALLBACK keepFocusCues(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam,
                                          UINT_PTR subclassId, DWORD_PTR referenceData);
    static bool keepsFocusCuesShown(HWND hwnd, WPARAM wParam);
    void onCommand(WORD controlId);
    void onClose();
    bool onNotify(const NMHDR& header);
    void moveFocus(WPARAM wParam, LPARAM lParam);
    int defaultButtonId() const;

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
    BackgroundBrush background_;
    IconHandle ownedIcon_;  // empty when `iconImage_` is the system icon
    HICON iconImage_ = nullptr;
    int dpi_ = 96;
    bool darkMode_ = false;
    bool richEditAvailable_ = false;
    bool classRegistered_ = false;
    std::wstring title_;
    std::string licenseText_;
};
