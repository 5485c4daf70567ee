// The toolkit's shared part: forms from layout resources, handler binding,
// event dispatch, the application object and its error display.
#include <algorithm>
#include <new>

#include "platform/backend.h"
#include "platform/errors.h"
#include "platform/float_settings.h"
#include "platform/forms.h"

namespace platform {
namespace {

// Exists from load to unload with no code run to construct it; its
// destructor is trivial, so unloading runs nothing of it either: the forms
// it owns are destroyed explicitly by ShutDown.
constinit Application application;

std::unique_ptr<Control> MakeControl(Form& form, Control* parent, const ComponentLayout& layout);

}  // namespace

Application& App() { return application; }

// --- The back ends' access ----------------------------------------------------

NativeFormPtr& Backend::Native(Form& form) { return form.native_; }
void Backend::SetHandle(Form& form, NativeWindow handle) { form.handle_ = handle; }
void Backend::SetHandle(Control& control, NativeWindow handle) { control.handle_ = handle; }
Bounds& Backend::Geometry(Control& control) { return control.layout_.bounds; }
std::string& Backend::StoredText(Control& control) { return control.text_; }
const std::string& Backend::StoredText(const Control& control) { return control.text_; }

// --- Control -----------------------------------------------------------------

std::string Control::Text() const { return Backend::GetText(*this); }

void Control::SetText(std::string_view text) { Backend::SetText(*this, text); }

void Button::Click() { OwnerForm().DispatchClick(*this); }

namespace {

// The concrete classes give the controls their types for the form's fields;
// the constructors are protected, hence these small makers.
template <class T>
struct Made : T {
  // Made only forwards to the protected constructor, so make_unique can reach it from outside the
  // class.
  Made(Form& form, Control* parent, const ComponentLayout& layout) : T(form, parent, layout) {}
};

std::unique_ptr<Control> MakeControl(Form& form, Control* parent, const ComponentLayout& layout) {
  switch (layout.kind) {
    case ComponentKind::Button:
      return std::make_unique<Made<Button>>(form, parent, layout);
    case ComponentKind::Edit:
      return std::make_unique<Made<Edit>>(form, parent, layout);
    case ComponentKind::Label:
      return std::make_unique<Made<Label>>(form, parent, layout);
    case ComponentKind::GroupBox:
      return std::make_unique<Made<GroupBox>>(form, parent, layout);
  }
  return nullptr;
}

}  // namespace

// --- Form ----------------------------------------------------------------------

Form::Form(Application& owner, std::string_view resource, std::span<const Method> methods)
    : owner_(owner) {
  std::string text;
  if (!Backend::FindLayoutResource(resource, &text))
    throw Error("Resource " + std::string(resource) + " not found");
  std::string why;
  std::optional<FormLayout> layout = ParseLayout(text, &why);
  if (!layout) throw Error("Invalid resource " + std::string(resource) + ": " + why);
  layout_ = std::move(*layout);
  // The layout is scaled to the screen's pixels per inch and the back end's text height before any
  // control is made, so every control copies already-scaled bounds.
  ApplyDesignMetrics(layout_, Backend::ScreenPixelsPerInch(), Backend::MeasureTextHeight);

  for (const ComponentLayout& c : layout_.components) {
    // A parent is looked up among the controls made so far, so the layout must list a parent
    // before its children.
    Control* parent = c.parent.empty() ? nullptr : FindControl(c.parent);
    controls_.push_back(MakeControl(*this, parent, c));
    Handler handler = nullptr;
    if (!c.on_click.empty()) {
      auto m = std::find_if(methods.begin(), methods.end(),
                            [&](const Method& e) { return e.name == c.on_click; });
      if (m == methods.end())
        throw Error("Invalid resource " + std::string(resource) + ": no handler " + c.on_click);
      handler = m->handler;
    }
    // One slot is pushed per control, null when it has no handler, keeping click_handlers_
    // index-aligned with controls_ for DispatchClick.
    click_handlers_.push_back(handler);
  }

  Backend::CreateWindows(*this);
  // Registration comes after the steps that throw Error: a constructor that throws runs no
  // destructor, so an earlier Insert would leave the form in the owner's list.
  owner_.Insert(this);
  if (layout_.visible) Show();
}

Form::~Form() {
  // Unlinking first means the owner's list never holds a form being destroyed; DestroyComponents
  // relies on this to make progress.
  owner_.Remove(this);
  native_.reset();  // destroys the window, and with it the controls' windows
}

Control* Form::FindControl(std::string_view name) const {
  // A linear scan; with duplicate names, the first control in layout order wins.
  for (const auto& c : controls_)
    if (c->Name() == name) return c.get();
  return nullptr;
}

void Form::CheckKind(const Control* c, ComponentKind kind, std::string_view name) {
  // A missing control and one of the wrong kind raise the same error.
  if (c == nullptr || c->Kind() != kind)
    throw Error("Component " + std::string(name) + " missing from the form's layout");
}

void Form::Show() { Backend::Show(*this); }

void Form::Hide() { Backend::Hide(*this); }

bool Form::Visible() const { return Backend::Visible(*this); }

// The form is only hidden; it stays alive and owned.
void Form::Close() { Hide(); }

void Form::Release() { Backend::PostRelease(*this); }

void Form::DispatchClick(Control& sender) noexcept {
  // The sender's index in controls_ locates its handler; a control of another form matches none,
  // and nothing runs.
  for (std::size_t i = 0; i < controls_.size(); ++i) {
    if (controls_[i].get() != &sender) continue;
    const Handler handler = click_handlers_[i];
    if (handler == nullptr) return;
    try {
      (this->*handler)(&sender);
    } catch (...) {
      // Any exception, including one not derived from std::exception, goes to HandleException,
      // which rethrows it and so must be called inside this catch block.
      owner_.HandleException();
    }
    return;
  }
}

Control* Form::FirstInTabOrder() const {
  // Depth first through the parents, each parent's children in tab order;
  // a group box passes the focus on to its own first control.
  auto first_in = [this](const Control* parent, auto& self) -> Control* {
    std::vector<Control*> children;
    // Controls with a negative tab order are never chosen.
    for (const auto& c : controls_)
      if (c->Parent() == parent && c->TabOrder() >= 0) children.push_back(c.get());
    // stable_sort keeps layout order among equal tab orders.
    std::stable_sort(children.begin(), children.end(), [](const Control* a, const Control* b) {
      return a->TabOrder() < b->TabOrder();
    });
    for (Control* c : children) {
      if (c->Kind() == ComponentKind::GroupBox) {
        // A group box with no focusable child is passed over, and the search goes on with its next
        // sibling.
        if (Control* inner = self(c, self)) return inner;
      } else {
        return c;
      }
    }
    return nullptr;
  };
  // The lambda receives itself as a parameter to recurse, since a lambda cannot name itself.
  return first_in(nullptr, first_in);
}

Control* Form::FocusOnActivate() {
  // Computed once and cached; NoteFocus replaces it, so a reactivated form returns the control
  // last focused.
  if (focused_ == nullptr) focused_ = FirstInTabOrder();
  return focused_;
}

// --- Application -------------------------------------------------------------

void Application::SetHandle(NativeWindow window) {
  if (window == handle_) return;
  handle_ = window;
}

std::string Application::Title() const {
  return TitleFromExecutablePath(Backend::OemToAnsiText(Backend::ExecutablePath()));
}

int Application::ModalBox(const std::string& text, const std::string& caption, unsigned style) {
  // The active window is read before the box and restored after the disabled windows are enabled
  // again; when none was active (0), nothing is restored.
  const NativeWindow active = Backend::ActiveWindow();
  const std::vector<NativeWindow> disabled = Backend::DisableThreadWindows();
  const int result = Backend::ShowBox(handle_, text, caption, style);
  Backend::EnableWindows(disabled);
  if (active != 0) Backend::SetActiveWindow(active);
  return result;
}

void Application::HandleException() noexcept {
  try {
    std::string message;
    try {
      // Rethrows the exception being handled, to sort it by type. One of neither type leaves this
      // inner try for the outer catch, and no box is shown.
      throw;
    } catch (const std::bad_alloc&) {
      // bad_alloc is caught before std::exception, its base class, so its own message is used.
      message = OutOfMemoryError().Message();
    } catch (const std::exception& e) {
      message = e.what();
    }
    ModalBox(ErrorDisplayText(message), Title(), MbOk | MbIconError);
  } catch (...) {
    // Nothing further can be shown; the error ends here all the same.
  }
  // Runs whether or not the box could be shown, restoring the settings StartUp recorded.
  RestoreLoadFloatSettings();
}

void Application::Insert(Form* form) {
  // Prepends, so FirstForm and Next walk the forms newest first.
  form->next_ = forms_;
  forms_ = form;
}

void Application::Remove(Form* form) {
  // Walking the links instead of the forms makes unlinking the head and an inner form the same
  // step; a form not in the list is ignored.
  for (Form** link = &forms_; *link != nullptr; link = &(*link)->next_) {
    if (*link == form) {
      *link = form->next_;
      return;
    }
  }
}

// Deleting the head unlinks it through ~Form, which is what advances the loop.
void Application::DestroyComponents() noexcept {
  while (forms_ != nullptr) delete forms_;  // each destructor unlinks itself
}

// --- Free functions --------------------------------------------------------------

std::string ErrorDisplayText(std::string_view message) {
  std::string text(message);
  // The comparison is unsigned, so bytes above 127 also get a period. "Disk full" becomes "Disk
  // full." and "Why?" becomes "Why?.", since '?' sorts after '.'. "Failed (3)" and "Stop!" stay as
  // they are, and empty text stays empty.
  if (!text.empty() && static_cast<unsigned char>(text.back()) > static_cast<unsigned char>('.'))
    text += '.';
  return text;
}

std::string TitleFromExecutablePath(std::string_view path) {
  // The last \, / or : ends the folders, so "C:HOSTAPP.EXE" also yields HOSTAPP.EXE; the cut at
  // the first dot makes "a.b.exe" give "a".
  const std::size_t slash = path.find_last_of("\\/:");
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  name = name.substr(0, name.find('.'));
  std::string title(name);
  // Starting at 1 keeps the first character's case; only ASCII A to Z are lowered.
  for (std::size_t i = 1; i < title.size(); ++i)
    if (title[i] >= 'A' && title[i] <= 'Z') title[i] = static_cast<char>(title[i] - 'A' + 'a');
  return title;
}

int ShowMessageBox(NativeWindow owner, const std::string& text, const std::string& caption,
                   unsigned style) {
  return Backend::ShowBox(owner, text, caption, style);
}

NativeWindow WindowOwner(NativeWindow window) { return Backend::Owner(window); }

void StartUp() noexcept { RecordLoadFloatSettings(); }

void ShutDown() noexcept {
  // Forms go before the classes are unregistered, since a window class cannot be unregistered
  // while windows of it exist.
  App().DestroyComponents();
  Backend::UnregisterClasses();
}

}  // namespace platform
