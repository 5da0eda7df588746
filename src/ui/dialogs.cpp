#include "dialogs.h"
#include "ui.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Return_Button.H>

namespace zorva {
namespace {

const char* const dialogTitle = "Zorva";
constexpr int dialogWidth = 460;
constexpr int dialogHeight = 170;
// Left + inside + wrap: long messages wrap at the box's width instead of widening it.
constexpr Fl_Align messageAlignment = FL_ALIGN_LEFT | FL_ALIGN_INSIDE | FL_ALIGN_WRAP;

// The window comes first so that the record's address is the window's address, and
// each callback can reach the whole record through its user data.
struct ConfirmDialog {
    Fl_Double_Window dialogWindow{dialogWidth, dialogHeight, dialogTitle};
    Fl_Box messageBox;
    Fl_Return_Button okButton{70, 115, 120, 32, "OK"};
    Fl_Button cancelButton{270, 115, 120, 32, "Cancel"};
    bool accepted = false;

    explicit ConfirmDialog(const std::string& text);
};

struct InformDialog {
    Fl_Double_Window dialogWindow{dialogWidth, dialogHeight, dialogTitle};
    Fl_Box messageBox;
    Fl_Return_Button okButton{170, 115, 120, 32, "OK"};

    explicit InformDialog(const std::string& text);
};

void onAccept(Fl_Widget*, void* data) {
    auto* dialog = static_cast<ConfirmDialog*>(data);
    dialog->accepted = true;
    dialog->dialogWindow.hide();
}

// Cancel, Escape and closing the dialog all reach this callback.
void onReject(Fl_Widget*, void* data) {
    auto* dialog = static_cast<ConfirmDialog*>(data);
    dialog->accepted = false;
    dialog->dialogWindow.hide();
}

void onDismiss(Fl_Widget*, void* data) { static_cast<InformDialog*>(data)->dialogWindow.hide(); }

ConfirmDialog::ConfirmDialog(const std::string& text) : messageBox(20, 20, 420, 70, text.c_str()) {
    messageBox.align(messageAlignment);
    okButton.callback(onAccept, this);
    cancelButton.callback(onReject, this);
    dialogWindow.callback(onReject, this);
    dialogWindow.end();
    dialogWindow.set_modal();
}

InformDialog::InformDialog(const std::string& text) : messageBox(20, 20, 420, 70, text.c_str()) {
    messageBox.align(messageAlignment);
    okButton.callback(onDismiss, this);
    dialogWindow.callback(onDismiss, this);
    dialogWindow.end();
    dialogWindow.set_modal();
}

// The nested wait also runs whatever else is pending: redraws of other windows and the
// records posted by a worker thread.
void waitWhileShown(Fl_Window& window) {
    window.show();
    while (window.shown())
        (void)Fl::wait();
}

} // namespace

bool showConfirmDialog(const std::string& text) {
    ConfirmDialog dialog(text);
    waitWhileShown(dialog.dialogWindow);
    return dialog.accepted;
}

void showInformDialog(const std::string& text) {
    InformDialog dialog(text);
    waitWhileShown(dialog.dialogWindow);
}

} // namespace zorva
