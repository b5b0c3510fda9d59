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

# Fails the configuration when any of the given targets links, directly or through
# its dependencies, GTK, WebKit or libsoup.
function(cuspira_assert_toolkit_free)
  foreach(t ${ARGN})
    if(NOT TARGET ${t})
      message(FATAL_ERROR "cuspira_assert_toolkit_free: there is no target ${t}")
    endif()
    set(seen "")
    set(todo ${t})
    while(todo)
      list(POP_FRONT todo cur)
      if(cur IN_LIST seen)
        continue()
      endif()
      list(APPEND seen ${cur})
      if(cur MATCHES "GTK4|WEBKIT|SOUP|gtk|webkit|soup")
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
  endforeach()
endfunction()
