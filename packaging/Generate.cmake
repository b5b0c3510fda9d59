# Script mode: fills the packaging templates beside this file with the values of one
# build variant.
#
#   cmake -DVALUES=<package-values output> -DEXEC=<Exec command>
#         -DMAINTAINER=<"Name <address>" or empty> -DSOURCE_ROOT=<the project's folder>
#         -DOUT=<folder> [-DAPT_URL=<apt repository URL> -DAPT_KEY=<its public key>]
#         -P Generate.cmake
#
# Writes below OUT: applications/<app id>.desktop, metainfo/<app id>.metainfo.xml,
# icons/hicolor/<size>/apps/<app id>.png (one per PNG of the configuration's icon list,
# sized by its name: 128x128@2x.png is 256x256), man/man1/<program>.1, and the Debian
# package's debian/control, debian/changelog, debian/copyright and debian/launcher (the
# path of the program that opens outside links, whose package the .deb depends on), and
# rpm/package.recipe, the RPM's build recipe. With APT_URL set, also the .deb's apt subscription
# below OUT/apt: <package>.sources (deb822, Signed-By the keyring),
# <package>-archive-keyring.gpg (the key, binary), and the maintainer scripts preinst
# and postrm that keep the source in step with the package's state.
cmake_minimum_required(VERSION 3.25)
foreach(v VALUES EXEC SOURCE_ROOT OUT)
  if(NOT DEFINED ${v} OR "${${v}}" STREQUAL "")
    message(FATAL_ERROR "Generate.cmake: ${v} is not set")
  endif()
endforeach()
set(here ${CMAKE_CURRENT_LIST_DIR})
include(${VALUES})
include(${here}/release.cmake)

# Values made of other values.
string(CONFIGURE "${PKG_SUMMARY}" PKG_SUMMARY @ONLY)
set(PKG_EXEC "${EXEC}")
get_filename_component(PKG_EXEC_NAME "${EXEC}" NAME)
# GTK names the window's class after the program file (WM_CLASS "cuspira-desktop",
# "Cuspira-desktop" on X11); on Wayland the desktop matches the application id instead.
set(PKG_WM_CLASS "${PKG_EXEC_NAME}")
list(JOIN PKG_AUTHORS ", " PKG_AUTHORS_TEXT)
if(MAINTAINER)
  set(PKG_MAINTAINER "${MAINTAINER}")
else()
  list(GET PKG_AUTHORS 0 first_author)
  set(PKG_MAINTAINER "${first_author} <desktop@${PKG_PRODUCT_DOMAIN}>")
endif()
set(PKG_MIME_TYPES "")
set(XML_MEDIATYPES "")
set(scheme_names "")
foreach(scheme ${PKG_SCHEMES})
  string(APPEND PKG_MIME_TYPES "x-scheme-handler/${scheme};")
  string(APPEND XML_MEDIATYPES "    <mediatype>x-scheme-handler/${scheme}</mediatype>\n")
  list(APPEND scheme_names "${scheme}:")
endforeach()
list(JOIN scheme_names ", " scheme_names)
set(PKG_HANDLER_NOTE
    "It is the desktop's handler of ${scheme_names} links, which bring a sign-in in the web browser back to the window.")
string(REGEX MATCH "^[0-9][0-9][0-9][0-9]" PKG_RELEASE_YEAR "${PKG_RELEASE_DATE}")
# The RPM changelog's date ("Tue Dec 15 2026").
execute_process(COMMAND date -u -d "${PKG_RELEASE_DATE} 12:00:00 UTC" "+%a %b %d %Y"
                OUTPUT_VARIABLE PKG_RELEASE_DATE_RPM OUTPUT_STRIP_TRAILING_WHITESPACE)
execute_process(COMMAND date -u -R -d "${PKG_RELEASE_DATE} 12:00:00 UTC"
                OUTPUT_VARIABLE PKG_RELEASE_DATE_RFC2822 OUTPUT_STRIP_TRAILING_WHITESPACE
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "Generate.cmake: '${PKG_RELEASE_DATE}' is not a date")
endif()

# The package's long description: paragraphs wrapped at 80 columns, each line indented
# by one space, paragraphs apart by " .".
function(deb_wrap out text)
  string(REPLACE " " ";" words "${text}")
  set(lines "")
  set(line "")
  foreach(word ${words})
    string(LENGTH " ${line} ${word}" width)
    if(line STREQUAL "")
      set(line "${word}")
    elseif(width GREATER 80)
      list(APPEND lines " ${line}")
      set(line "${word}")
    else()
      string(APPEND line " ${word}")
    endif()
  endforeach()
  list(APPEND lines " ${line}")
  list(JOIN lines "\n" text)
  set(${out} "${text}" PARENT_SCOPE)
endfunction()
deb_wrap(description_lines "${PKG_DESCRIPTION}")
deb_wrap(handler_lines "${PKG_HANDLER_NOTE}")
set(DEB_LONG_DESCRIPTION "${description_lines}\n .\n${handler_lines}")
# The RPM's: the same lines without the indent, paragraphs apart by an empty line.
string(REGEX REPLACE "(^|\n) " "\\1" RPM_DESCRIPTION "${description_lines}\n\n${handler_lines}")

# AppStream wants web addresses in <url> elements, not in the text: the description
# names the web app by its host.
string(REGEX REPLACE "^[a-z]+://([^/]+)/?$" "\\1" home_host "${PKG_HOME_URL}")
string(REPLACE "${PKG_HOME_URL}" "${home_host}" metainfo_description "${PKG_DESCRIPTION}")

# The same values escaped for XML text and for roff.
function(xml_escape out text)
  string(REPLACE "&" "&amp;" text "${text}")
  string(REPLACE "<" "&lt;" text "${text}")
  string(REPLACE ">" "&gt;" text "${text}")
  string(REPLACE "\"" "&quot;" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()
function(roff_escape out text)
  string(REPLACE "\\" "\\e" text "${text}")
  string(REGEX REPLACE "^([.'])" "\\\\&\\1" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()
foreach(name PRODUCT_NAME SUMMARY HANDLER_NOTE HOME_URL RELEASE_NOTE)
  xml_escape(XML_${name} "${PKG_${name}}")
endforeach()
xml_escape(XML_DESCRIPTION "${metainfo_description}")
xml_escape(XML_AUTHORS "${PKG_AUTHORS_TEXT}")
foreach(name PRODUCT_NAME SUMMARY DESCRIPTION HANDLER_NOTE APP_ID EXEC_NAME)
  roff_escape(ROFF_${name} "${PKG_${name}}")
endforeach()
# Names typed on a command line keep their dashes as minus signs.
string(REPLACE "-" "\\-" ROFF_EXEC_NAME "${ROFF_EXEC_NAME}")
string(TOUPPER "${ROFF_EXEC_NAME}" ROFF_EXEC_UPPER)

# A value that would break the line-based formats stops the build.
foreach(name PRODUCT_NAME SUMMARY DESCRIPTION EXEC MAINTAINER PACKAGE VERSION REVISION)
  if("${PKG_${name}}" MATCHES "[\r\n]" OR "${PKG_${name}}" STREQUAL "")
    message(FATAL_ERROR "Generate.cmake: ${name} is empty or spans lines: '${PKG_${name}}'")
  endif()
endforeach()

configure_file(${here}/desktop-entry.desktop.in ${OUT}/applications/${PKG_APP_ID}.desktop @ONLY)
configure_file(${here}/metainfo.xml.in ${OUT}/metainfo/${PKG_APP_ID}.metainfo.xml @ONLY)
configure_file(${here}/manpage.1.in ${OUT}/man/man1/${PKG_EXEC_NAME}.1 @ONLY)
configure_file(${here}/control.in ${OUT}/debian/control @ONLY)
configure_file(${here}/changelog.in ${OUT}/debian/changelog @ONLY)
configure_file(${here}/copyright.in ${OUT}/debian/copyright @ONLY)

# In the RPM recipe, % starts a macro: the texts keep theirs as %%.
string(REPLACE "%" "%%" RPM_DESCRIPTION "${RPM_DESCRIPTION}")
foreach(name SUMMARY RELEASE_NOTE MAINTAINER)
  string(REPLACE "%" "%%" RPM_${name} "${PKG_${name}}")
endforeach()
configure_file(${here}/rpm-recipe.in ${OUT}/rpm/package.recipe @ONLY)

file(WRITE ${OUT}/debian/launcher "${PKG_LAUNCHER}\n")

# The apt subscription, when the build names a repository.
file(REMOVE_RECURSE ${OUT}/apt)
if(APT_URL)
  if(NOT APT_URL MATCHES "^https?://[^/ \t\"'\\]+(/[^ \t\"'\\]*)?$")
    message(FATAL_ERROR "Generate.cmake: the apt repository URL '${APT_URL}' is not an http(s) URL")
  endif()
  if(NOT EXISTS "${APT_KEY}")
    message(FATAL_ERROR "Generate.cmake: the apt repository's key '${APT_KEY}' does not exist")
  endif()
  set(PKG_APT_URL "${APT_URL}")
  set(PKG_APT_KEYRING /usr/share/keyrings/${PKG_PACKAGE}-archive-keyring.gpg)
  set(PKG_APT_SOURCE /etc/apt/sources.list.d/${PKG_PACKAGE}.sources)
  execute_process(COMMAND dpkg-architecture -qDEB_HOST_ARCH OUTPUT_VARIABLE PKG_DEB_ARCH
                  OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  # The key as apt reads it from Signed-By: binary OpenPGP. A file holding a secret key
  # stops the build, so a private key can never end up in the package.
  set(gpg_home ${OUT}/apt-gnupg)
  file(REMOVE_RECURSE ${gpg_home})
  file(MAKE_DIRECTORY ${gpg_home})
  file(CHMOD ${gpg_home} DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
  execute_process(COMMAND gpg --homedir ${gpg_home} --batch --with-colons --show-keys ${APT_KEY}
                  OUTPUT_VARIABLE key_listing RESULT_VARIABLE rc ERROR_QUIET)
  if(key_listing MATCHES "(^|\n)sec:")
    message(FATAL_ERROR "Generate.cmake: '${APT_KEY}' holds a secret key; give the public key alone")
  endif()
  if(NOT rc EQUAL 0 OR NOT key_listing MATCHES "(^|\n)pub:")
    message(FATAL_ERROR "Generate.cmake: '${APT_KEY}' holds no OpenPGP public key")
  endif()
  file(MAKE_DIRECTORY ${OUT}/apt)
  file(READ ${APT_KEY} key_head LIMIT 64)
  if(key_head MATCHES "^-----BEGIN PGP PUBLIC KEY BLOCK-----")
    execute_process(COMMAND gpg --homedir ${gpg_home} --batch --yes --dearmor
                            --output ${OUT}/apt/${PKG_PACKAGE}-archive-keyring.gpg ${APT_KEY}
                    COMMAND_ERROR_IS_FATAL ANY)
  else()
    file(COPY_FILE ${APT_KEY} ${OUT}/apt/${PKG_PACKAGE}-archive-keyring.gpg)
  endif()
  file(REMOVE_RECURSE ${gpg_home})
  configure_file(${here}/apt.sources.in ${OUT}/apt/${PKG_PACKAGE}.sources @ONLY)
  configure_file(${here}/preinst.in ${OUT}/apt/preinst @ONLY)
  configure_file(${here}/postrm.in ${OUT}/apt/postrm @ONLY)
endif()

file(REMOVE_RECURSE ${OUT}/icons)
foreach(icon ${PKG_ICONS})
  get_filename_component(icon_name "${icon}" NAME)
  if(NOT icon_name MATCHES "^([0-9]+)x([0-9]+)(@([0-9]+)x)?\\.png$")
    continue()  # the macOS and Windows formats
  endif()
  set(scale 1)
  if(CMAKE_MATCH_4)
    set(scale ${CMAKE_MATCH_4})
  endif()
  math(EXPR width "${CMAKE_MATCH_1} * ${scale}")
  math(EXPR height "${CMAKE_MATCH_2} * ${scale}")
  set(dir ${OUT}/icons/hicolor/${width}x${height}/apps)
  file(MAKE_DIRECTORY ${dir})
  file(COPY_FILE ${SOURCE_ROOT}/${icon} ${dir}/${PKG_APP_ID}.png)
endforeach()
file(MAKE_DIRECTORY ${OUT}/icons/hicolor/scalable/apps)
# The drawing every size is rendered from (icons/make-icons.sh).
file(COPY_FILE ${SOURCE_ROOT}/icons/icon.svg ${OUT}/icons/hicolor/scalable/apps/${PKG_APP_ID}.svg)
