// platform/ios/player/text_edit_controller.h: TextEditController, the native
// text editing of the stage's text fields. When an editable field takes the
// keyboard focus, the view client asks the controller to open a native
// editor exactly over it: the single-line editor for a single-line field,
// the multiline one otherwise, styled like the field (font, size, colour,
// secure entry). Every change in the editor replaces the field's whole text
// at once, with the field's change notifications; the multiline editor's
// selection follows the field's both ways; Return in the single-line editor
// commits, sends the Enter key to the player and drops the focus. While the
// keyboard is up, the stage view's controller moves the stage so that the
// editor stays above it, and the field, flagged as covered, draws only its
// box. Every entry into the player goes through the entry guard; what a
// refused entry would have done is skipped. Main thread only.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/host/host_text_editor.h"
#include "platform/host/host_view.h"
#include "player/core/geometry.h"

class CorePlayer;
class DisplayList;
class RichEdit;
class UIFont;
class ZRECharFormat;
class ZRStageView;
struct HostNotification;
namespace coreplayer {
class View;
}
namespace Vxgc {
class GCRoot;
class GCWeakRef;
}  // namespace Vxgc

class TextEditController final : public HostViewController,
                                 public HostTextFieldDelegate,
                                 public HostTextViewDelegate {
 public:
  // The editors go on the stage view; view is the player's main view (its
  // player and display list are the ones edited). Observes the keyboard
  // and rotation notifications on the default center.
  TextEditController(ZRStageView* stageView, coreplayer::View* view);
  // Stops observing; the editors leave the stage view.
  ~TextEditController() override;
  TextEditController(const TextEditController&) = delete;
  TextEditController& operator=(const TextEditController&) = delete;

  // ---- what the view client calls ----
  // The focus entered (true) or left a text field: an open editor commits
  // and closes, then an editor opens over the focused field when it is
  // editable.
  void onFocusEditText(bool focused);
  // The field moved or changed size; globalBounds in stage twips.
  void onEditTextGlobalBoundsChanged(RichEdit* field, const SRECT& globalBounds);
  // The field's selection changed in the player; fromEditor: the change came
  // from the editor itself (nothing to do).
  void onEditTextSelectionChanged(bool fromEditor);
  // Either editor is editing.
  [[nodiscard]] bool isKeyboardActive() const { return m_textInputViewHasFocus || m_textInputFieldHasFocus; }

  // ---- geometry and style of the editors ----
  // Stage view points per movie pixel, per axis.
  [[nodiscard]] HostPoint scaleFactor() const;
  // A rectangle of stage twips in stage view points (each twips value
  // divided by 20 toward zero first).
  [[nodiscard]] HostRect convertTwipsToPixels(const SRECT& twips) const;
  // The field's bounds in stage view points.
  [[nodiscard]] HostRect editFieldBounds(RichEdit& field) const;
  // Places the field's editor over r (points), inside the field's margin.
  void setNativeEditorFrame(const HostRect& r, RichEdit& field);
  // The field's selection as a range (location the smaller end).
  [[nodiscard]] static HostRange editFieldSelection(const RichEdit& field);
  // The field's current character format, brought up to date by measuring
  // its first line.
  [[nodiscard]] const ZRECharFormat& editFieldCharFormat(RichEdit& field);
  // A new reference to the platform font of the field's format at its size
  // in points; the system font when the family has none.
  [[nodiscard]] UIFont* editFieldFont(RichEdit& field);
  [[nodiscard]] float editFieldFontSize(RichEdit& field);
  [[nodiscard]] std::uint32_t editFieldTextColor(RichEdit& field);

  // Replaces the edited field's whole text by the UTF-8 text, with the
  // field's variable, "_changed" handler and "change" event when the text
  // changed; the editor's last selection comes back. False when the
  // player refused or aborted the entry (the editor keeps its text).
  bool setTextAndDispatchEvents(std::string_view utf8);

  // ---- the editors (made on first use) and state, for the shell and tests ----
  [[nodiscard]] HostTextField* textInputField();
  [[nodiscard]] HostTextView* textInputView();
  // The editor that is editing, or null.
  [[nodiscard]] HostTextEditor* activeEditor() const;
  // The RichEdit of the object with the keyboard focus, or null.
  [[nodiscard]] RichEdit* focusedEditText() const;
  // The field being edited (null once it went, or when none).
  [[nodiscard]] RichEdit* editField() const;
  [[nodiscard]] float textInputViewLeftMargin() const { return m_textInputViewLeftMargin; }
  [[nodiscard]] std::int32_t editFieldMaxChars() const { return m_editFieldMaxChars; }

  // ---- HostTextFieldDelegate ----
  void textFieldDidBeginEditing(HostTextField& field) override { m_textInputFieldHasFocus = true; }
  bool textFieldShouldChangeCharacters(HostTextField& field, HostRange range,
                                       std::u16string_view replacement) override;
  void textFieldDidEndEditing(HostTextField& field) override;
  bool textFieldShouldReturn(HostTextField& field) override;
  // The editing-changed action of the single-line editor.
  void textFieldDidChange();

  // ---- HostTextViewDelegate ----
  void textViewDidBeginEditing(HostTextView& view) override { m_textInputViewHasFocus = true; }
  bool textViewShouldChangeText(HostTextView& view, HostRange range, std::u16string_view replacement) override;
  void textViewDidChange(HostTextView& view) override;
  void textViewDidChangeSelection(HostTextView& view) override;
  void textViewDidEndEditing(HostTextView& view) override;
  void scrollViewDidScroll(HostTextView& view) override;

  // ---- notifications ----
  void keyboardDidShow(const HostNotification& notification);
  void keyboardWillHide(const HostNotification& notification);
  void keyboardDidHide(const HostNotification& notification);
  void interfaceWillRotate(const HostNotification& notification);
  void interfaceDidRotate(const HostNotification& notification);

 private:
  [[nodiscard]] CorePlayer* player() const;
  [[nodiscard]] DisplayList* displayList() const;
  // The change the editor asks for keeps the text within the field's limit
  // (UTF-16 units).
  [[nodiscard]] bool allowsChange(const HostTextEditor& editor, HostRange range,
                                  std::u16string_view replacement) const;
  void setEditField(RichEdit* field);
  // The field flagged as covered by an editor gets its flag back and redraws.
  void uncoverField();
  // An editor ended editing: its text is committed and the field released.
  void editorDidEndEditing(HostTextEditor& editor);
  // True (and the controller stops observing and forgets its stage view and
  // player view) once the stage view it was made over is gone.
  bool letGoOfLostStageView();

  ZRStageView* m_stageView;  // not owned
  coreplayer::View* m_view;  // not owned
  // A hidden subview of the stage view: its superview is cleared when the
  // stage view goes, which tells a controller that outlived it (its owner
  // leaked with an aborted heap) to let go.
  std::unique_ptr<HostView> m_stageViewProbe;
  std::unique_ptr<HostTextField> m_textInputField;
  std::unique_ptr<HostTextView> m_textInputView;
  bool m_textInputViewHasFocus = false;
  bool m_textInputFieldHasFocus = false;
  bool m_suppressSelectionChange = false;
  float m_textInputViewLeftMargin = 0;
  std::int32_t m_editFieldMaxChars = 0;
  HostRange m_selectionRange{HostRange::kNotFound, 0};
  // Weak references to the edited field and to the field flagged as covered
  // (the same one while the keyboard is up), kept alive by m_root.
  struct Refs {
    Vxgc::GCWeakRef* editField = nullptr;
    Vxgc::GCWeakRef* coveredField = nullptr;
  } m_refs;
  std::unique_ptr<Vxgc::GCRoot> m_root;
};
