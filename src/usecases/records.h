// Record use cases: saving and deleting a record, and writing or clearing the draft.
#pragma once

#include <string>
#include <string_view>

#include "journal/record.h"
#include "usecases/workspace.h"
#include "util/result.h"

namespace tesselog::usecases {

struct SaveOptions {
  bool clear_draft = true;  // the draft goes once its record is saved
};

// Saves a record. A blank date is today; a record whose date no longer matches the
// date of its file name moves to a file named for the new date (the old file goes;
// when it cannot, the new one goes again so one record never reads as two).
// Answers the record as a read would give it back, with its topics as sent. Every
// derived file follows (usecases/follow_ups.h: after_record_saved), then the
// `records` counter and the draft; none of these fails the save.
inline constexpr struct SaveRecord : Writing {
  Result<journal::Record> operator()(const Workspace& ws, journal::Record record,
                                     const SaveOptions& options = {}) const;
} save_record{};

// The debug bridge's save: the same record write under the same lock, followed
// only by the record's goal line, the graph rebuilt from the window's records and
// the `records` counter, each failure dropped. The record-topic map (its topics are
// answered but not stored), the index pages, the snapshot and the draft stay as
// they were.
inline constexpr struct SaveBridgeRecord : Writing {
  Result<journal::Record> operator()(const Workspace& ws, journal::Record record) const;
} save_bridge_record{};

struct DeleteOptions {
  FollowUps follow_ups = FollowUps::All;
};

// Removes a record file (a missing one is an error) and runs the follow-up steps.
inline constexpr struct DeleteRecord : Writing {
  Status operator()(const Workspace& ws, std::string_view filename, const DeleteOptions& options = {}) const;
} delete_record{};

inline constexpr struct WriteDraft : Writing {
  Status operator()(const Workspace& ws, std::string_view content) const;
} write_draft{};
inline constexpr struct ClearDraft : Writing {
  Status operator()(const Workspace& ws) const;
} clear_draft{};

}  // namespace tesselog::usecases
