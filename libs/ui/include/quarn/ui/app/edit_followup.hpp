#pragma once
// What follows an edit of the document: undo and redo, the silence results dropped,
// the captions and the mix plan rebuilt.

namespace quarn::ui {

struct Editor;

// A running silence analysis is abandoned and the silence ranges cleared.
void on_timeline_changed(Editor& app);
// The follow-up of every edit: captions, the cached end time, the mix plan.
void resync_audio(Editor& app);
// True when a step was undone (redone); with nothing to do nothing changes.
bool undo(Editor& app);
bool redo(Editor& app);
void refresh_caption_pages(Editor& app);

}  // namespace quarn::ui
