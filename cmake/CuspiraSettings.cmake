# cuspira_settings_library(<name> REMOTE_URL u PRODUCT_DOMAIN d IDP_DOMAINS a;b;c;d;e
#                          UPDATE_ENDPOINT u LAUNCHER path)
# Generates the settings library of one build variant. Values are checked here so that
# a bad cache value fails the configuration instead of producing a broken program.
function(cuspira_settings_library name)
  cmake_parse_arguments(S "" "REMOTE_URL;PRODUCT_DOMAIN;UPDATE_ENDPOINT;LAUNCHER" "IDP_DOMAINS"
                        ${ARGN})
  set(domain_re "^[a-z0-9]([a-z0-9-]*[a-z0-9])?(\\.[a-z0-9]([a-z0-9-]*[a-z0-9])?)*$")
  list(LENGTH S_IDP_DOMAINS n)
  if(NOT n EQUAL 5)
    message(FATAL_ERROR "${name}: IDP_DOMAINS needs exactly five domains, got '${S_IDP_DOMAINS}'")
  endif()
  set(suffixes ${S_PRODUCT_DOMAIN} ${S_IDP_DOMAINS})
  foreach(d ${suffixes})
    if(NOT d MATCHES "${domain_re}")
      message(FATAL_ERROR "${name}: '${d}' is not a lower-case domain name")
    endif()
  endforeach()
  if(NOT S_REMOTE_URL MATCHES "^https?://[a-z0-9.-]+(:[0-9]+)?$")
    message(FATAL_ERROR "${name}: REMOTE_URL '${S_REMOTE_URL}' must be scheme://host with no path")
  endif()
  if(NOT S_UPDATE_ENDPOINT MATCHES "^[a-z]+://[^\"\\\\ ]+/latest\\.json$")
    message(FATAL_ERROR "${name}: UPDATE_ENDPOINT '${S_UPDATE_ENDPOINT}' must end in /latest.json")
  endif()
  if(S_LAUNCHER MATCHES "[\"\\\\]" OR NOT S_LAUNCHER MATCHES "^/")
    message(FATAL_ERROR "${name}: LAUNCHER must be an absolute path")
  endif()

  # Bundle identifier: the product domain reversed, then "desktop".
  string(REPLACE "." ";" labels "${S_PRODUCT_DOMAIN}")
  list(REVERSE labels)
  list(APPEND labels desktop)
  list(JOIN labels "." bundle_id)

  set(cxx "")
  set(js "")
  foreach(d ${suffixes})
    list(APPEND cxx "\"${d}\"")
    list(APPEND js "\"${d}\"")
  endforeach()
  list(JOIN cxx ", " CUSPIRA_S_SUFFIXES_CXX)
  list(JOIN js ", " SUFFIXES_JSON)

  set(CUSPIRA_S_REMOTE_URL ${S_REMOTE_URL})
  set(CUSPIRA_S_PRODUCT_DOMAIN ${S_PRODUCT_DOMAIN})
  set(CUSPIRA_S_BUNDLE_ID ${bundle_id})
  set(CUSPIRA_S_UPDATE_ENDPOINT ${S_UPDATE_ENDPOINT})
  set(CUSPIRA_S_LAUNCHER ${S_LAUNCHER})

  # The page integration script template uses @VERSION@, @PLATFORM@ and @SUFFIXES_JSON@.
  set(VERSION ${PROJECT_VERSION})
  set(PLATFORM ${CUSPIRA_SHELL_TOKEN})
  configure_file(${PROJECT_SOURCE_DIR}/src/page_integration.js.in
                 ${CMAKE_CURRENT_BINARY_DIR}/${name}/page_integration.js @ONLY)
  file(READ ${CMAKE_CURRENT_BINARY_DIR}/${name}/page_integration.js CUSPIRA_S_PAGE_SCRIPT)
  configure_file(${PROJECT_SOURCE_DIR}/config/settings.cpp.in
                 ${CMAKE_CURRENT_BINARY_DIR}/${name}/settings.cpp @ONLY)
  add_library(${name} STATIC ${CMAKE_CURRENT_BINARY_DIR}/${name}/settings.cpp)
  target_link_libraries(${name} PUBLIC cuspira_common)
  set_property(TARGET ${name} PROPERTY CUSPIRA_BUNDLE_ID ${bundle_id})
endfunction()
