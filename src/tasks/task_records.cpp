/*
 * Converts the task records to JSON and back through the generic record functions. Keys and their
 * order come from the json_record declarations in the header, so a new field is declared there and
 * needs no change here.
 */
#include "tasks/task_records.h"

namespace hk {

Json settings_json(const Settings& settings) { return write_record(settings); }

Json task_json(const Task& task) { return write_record(task); }

Json note_json(const Note& note) { return write_record(note); }

Json tasks_view_json(const TasksView& view) { return write_record(view); }

std::expected<Task, std::string> read_task(const Json& value) { return read_record<Task>(value); }

std::expected<TasksFile, std::string> parse_tasks_file(std::string_view text) {
  return parse_record<TasksFile>(text);
}

std::string tasks_file_text(const TasksFile& file) { return to_pretty(write_record(file)); }

}  // namespace hk
