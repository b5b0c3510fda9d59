# cuspira_embed_text(<target> <namespace> <function> <file>)
# Compiles the text of <file> into <target> as `std::string_view <namespace>::<function>()`.
# The text is embedded byte for byte (the file is read at build time, so editing it
# rebuilds the target).
function(cuspira_embed_text target ns fn file)
  get_filename_component(abs "${file}" ABSOLUTE)
  set(out "${CMAKE_CURRENT_BINARY_DIR}/embedded/${fn}.cpp")
  add_custom_command(
    OUTPUT "${out}"
    COMMAND ${CMAKE_COMMAND} -DIN=${abs} -DOUT=${out} -DNS=${ns} -DFN=${fn}
            -P ${CUSPIRA_HELPERS_DIR}/EmbedText.cmake
    DEPENDS "${abs}" ${CUSPIRA_HELPERS_DIR}/EmbedText.cmake
    VERBATIM)
  target_sources(${target} PRIVATE "${out}")
endfunction()
set(CUSPIRA_HELPERS_DIR ${CMAKE_CURRENT_LIST_DIR} CACHE INTERNAL "")

# The toolkit as link items see it (target, package and library names, lower-cased): GTK,
# GDK and gdk-pixbuf, WebKit and its JavaScript engine, libsoup, GLib, GObject and GIO,
# X11 and its test extension, and the GL loader epoxy.
set(CUSPIRA_TOOLKIT_LINK_RE "(^|[^a-z0-9]|-l)(gtk|gdk|webkit|javascriptcore|soup|glib|gobject|gio|x11|xtst|epoxy)"
    CACHE INTERNAL "")
# The toolkit's headers as #include lines name them: the same libraries' include folders
# and top-level headers, in <> or "".
set(CUSPIRA_TOOLKIT_INCLUDE_RE
    "^[ \t]*#[ \t]*include[ \t]*[<\"](gtk/|gdk/|gdk-pixbuf/|webkit/|webkit2/|jsc/|libsoup/|glib\\.h|glib/|glib-object\\.h|gobject/|gio/|gmodule\\.h|X11/|epoxy/)[^>\"]*[>\"]"
    CACHE INTERNAL "")

# cuspira_assert_toolkit_free(<target>...)
# Fails the configuration when any of the given targets is not toolkit-free:
# - it links, directly or through its dependencies, a toolkit library
#   (CUSPIRA_TOOLKIT_LINK_RE);
# - one of its sources, or a header of the project that they include (followed through
#   every quoted #include that names a file of the source tree), includes a toolkit
#   header (CUSPIRA_TOOLKIT_INCLUDE_RE). The error names each such file and line.
function(cuspira_assert_toolkit_free)
  foreach(t ${ARGN})
    if(NOT TARGET ${t})
      message(FATAL_ERROR "cuspira_assert_toolkit_free: there is no target ${t}")
    endif()
    _cuspira_assert_links_toolkit_free(${t})
    _cuspira_assert_includes_toolkit_free(${t})
  endforeach()
endfunction()

function(_cuspira_assert_links_toolkit_free t)
  set(seen "")
  set(todo ${t})
  while(todo)
    list(POP_FRONT todo cur)
    if(cur IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${cur})
    string(TOLOWER "${cur}" lower)
    if(lower MATCHES "${CUSPIRA_TOOLKIT_LINK_RE}")
      message(FATAL_ERROR "${t} must not link the toolkit, but reaches ${cur}")
    endif()
    if(TARGET ${cur})
      get_target_property(type ${cur} TYPE)
      set(libs "")
      if(NOT type STREQUAL "INTERFACE_LIBRARY")
        get_target_property(l1 ${cur} LINK_LIBRARIES)
        if(l1)
          list(APPEND libs ${l1})
        endif()
      endif()
      get_target_property(l2 ${cur} INTERFACE_LINK_LIBRARIES)
      if(l2)
        list(APPEND libs ${l2})
      endif()
      foreach(l ${libs})
        string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" l "${l}")
        list(APPEND todo ${l})
      endforeach()
    endif()
  endwhile()
endfunction()

function(_cuspira_assert_includes_toolkit_free t)
  get_target_property(dir ${t} SOURCE_DIR)
  get_target_property(sources ${t} SOURCES)
  set(todo "")
  foreach(src ${sources})
    if(src MATCHES "^\\$<")
      continue()
    endif()
    get_filename_component(abs "${src}" ABSOLUTE BASE_DIR "${dir}")
    # Files generated while building (embedded texts, the decoded icon) do not exist yet;
    # they are made from data, not from the toolkit.
    if(EXISTS "${abs}")
      list(APPEND todo "${abs}")
    endif()
  endforeach()

  set(seen "")
  set(findings "")
  while(todo)
    list(POP_FRONT todo file)
    if(file IN_LIST seen)
      continue()
    endif()
    list(APPEND seen "${file}")
    file(RELATIVE_PATH rel "${PROJECT_SOURCE_DIR}" "${file}")
    get_filename_component(file_dir "${file}" DIRECTORY)
    # One list item per line, empty lines kept, so that counting items counts lines. The
    # characters a CMake list treats specially (';', '\', '[', ']') are replaced first;
    # none of them can be part of a toolkit #include.
    file(READ "${file}" text)
    string(REPLACE ";" "," text "${text}")
    string(REPLACE "\\" "/" text "${text}")
    string(REPLACE "[" "(" text "${text}")
    string(REPLACE "]" ")" text "${text}")
    string(REPLACE "\n" ";" lines "${text}")
    set(number 0)
    foreach(line IN LISTS lines)
      math(EXPR number "${number} + 1")
      if(NOT line MATCHES "^[ \t]*#[ \t]*include")
        continue()
      endif()
      if(line MATCHES "${CUSPIRA_TOOLKIT_INCLUDE_RE}")
        string(STRIP "${line}" line)
        string(MD5 key "${file}")
        if(DEFINED _cuspira_included_from_${key})
          set(line "${line}   (${rel} is included from ${_cuspira_included_from_${key}})")
        endif()
        list(APPEND findings "  ${rel}:${number}: ${line}")
      elseif(line MATCHES "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\"")
        set(name "${CMAKE_MATCH_1}")
        foreach(base "${file_dir}" "${PROJECT_SOURCE_DIR}")
          if(EXISTS "${base}/${name}" AND NOT IS_DIRECTORY "${base}/${name}")
            get_filename_component(found "${base}/${name}" ABSOLUTE)
            string(MD5 key "${found}")
            if(NOT DEFINED _cuspira_included_from_${key})
              set(_cuspira_included_from_${key} "${rel}")
            endif()
            list(APPEND todo "${found}")
            break()
          endif()
        endforeach()
      endif()
    endforeach()
  endwhile()
  if(findings)
    list(JOIN findings "\n" text)
    message(FATAL_ERROR "${t} must stay toolkit-free, but these lines of its sources, or of "
                        "the project headers they include, include the toolkit:\n${text}")
  endif()
endfunction()
