# The source lists of the component, its platform layer and the tool, relative to the repository's
# root: the build here and the WebAssembly build of web/wasm both take them from this one place.

# The POSIX platform layer (libqernplatform.so).
set(QERN_PLATFORM_SOURCES
  platform/src/bstr.cpp
  platform/src/code_pages.cpp
  platform/src/com_init.cpp
  platform/src/critical_section.cpp
  platform/src/fault_injection.cpp
  platform/src/file_stream.cpp
  platform/src/global_memory.cpp
  platform/src/handle_table.cpp
  platform/src/interlocked.cpp
  platform/src/memory_stream.cpp
  platform/src/module_file.cpp
  platform/src/module_resources.cpp
  platform/src/registry_api.cpp
  platform/src/registry_text.cpp
  platform/src/registry_tree.cpp
  platform/src/stream_on_hglobal.cpp
  platform/src/system_services.cpp
  platform/src/task_memory.cpp
  platform/src/text_units.cpp
  platform/src/variant.cpp
  platform/src/variant_time.cpp)

# The component: codec, values and shell.
set(QERN_CORE_SOURCES
  codec/body_pool.cpp
  codec/bstr_capture_stream.cpp
  codec/calendar_io.cpp
  codec/frame_stack.cpp
  codec/header_reader.cpp
  codec/main_stream.cpp
  codec/record_frame.cpp
  codec/record_writer.cpp
  codec/text_io.cpp
  codec/value_reader.cpp
  codec/value_writer.cpp
  codec/variant_load.cpp
  values/calendar.cpp
  values/utf8.cpp
  shell/aggregate_wrapper.cpp
  shell/class_factory.cpp
  shell/entry_point.cpp
  shell/exports.cpp
  shell/guid_text.cpp
  shell/interface_map.cpp
  shell/load_setting.cpp
  shell/module.cpp
  shell/module_count.cpp
  shell/module_services.cpp
  shell/object_creator.cpp
  shell/object_map.cpp
  shell/qern_object.cpp
  shell/registry_script.cpp
  shell/registry_script_syntax.cpp
  shell/registry_update.cpp
  shell/type_library_registration.cpp)

# The tool's pieces the inspector page shares: decoding, schemas, documents, output.
set(QERN_TOOL_SHARED_SOURCES
  tools/build_command.cpp
  tools/check_command.cpp
  tools/component.cpp
  tools/dates.cpp
  tools/decoder.cpp
  tools/demo_command.cpp
  tools/document_reader.cpp
  tools/dump_command.cpp
  tools/errors.cpp
  tools/gen_command.cpp
  tools/gen_cpp.cpp
  tools/guard.cpp
  tools/header_layout.cpp
  tools/hex.cpp
  tools/input.cpp
  tools/json_output.cpp
  tools/kinds.cpp
  tools/output_file.cpp
  tools/problem_report.cpp
  tools/progress.cpp
  tools/rebuild.cpp
  tools/rebuild_check.cpp
  tools/schema.cpp
  tools/stream_reader.cpp
  tools/text.cpp
  tools/text_output.cpp
  tools/text_spool.cpp
  tools/value_parse.cpp
  tools/value_show.cpp
  tools/walk.cpp)
# The command line's own front end, which the page replaces (main.cpp stays with the executable).
set(QERN_TOOL_FRONT_END_SOURCES
  tools/cli.cpp
  tools/inspect_command.cpp
  tools/loopback_server.cpp)
