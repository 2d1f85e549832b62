# The RPM (cpack -G RPM): the same files as the .deb, described as RPM's own tools and rpmlint
# expect, and the changelog turned from Debian's form into RPM's.
set(CPACK_RPM_FILE_NAME RPM-DEFAULT)
set(CPACK_RPM_PACKAGE_RELEASE 1)
set(CPACK_RPM_PACKAGE_LICENSE MIT)
set(CPACK_RPM_PACKAGE_URL "https://example.org/vorl-tools/vorlist")
set(CPACK_RPM_PACKAGE_GROUP "Applications/Text")
# RPM's summaries begin with a capital.
set(CPACK_RPM_PACKAGE_SUMMARY "Printable listings of VORL source files")
set(CPACK_RPM_PACKAGE_DESCRIPTION
    "vorlist writes a numbered listing of one source file, with tabs expanded\nand non-printable bytes shown as '?', as a DOS text file.")
# The copyright file is the licence's text: RPM marks it so.
set(CPACK_RPM_USER_FILELIST "%license /usr/${doc_dir}/copyright")
# The manual page folders are the system's, not the package's.
set(CPACK_RPM_EXCLUDE_FROM_AUTO_FILELIST_ADDITION /usr/${CMAKE_INSTALL_MANDIR}
                                                  /usr/${CMAKE_INSTALL_MANDIR}/man1)
# The packager is the contact, as the .deb's maintainer is; and no /usr/lib/.build-id links,
# which the .deb has not: the two hold the same files.
set(CPACK_RPM_SPEC_MORE_DEFINE "%define packager ${CPACK_PACKAGE_CONTACT}
%define _build_id_links none")

# Debian's entries, each "vorlist (VERSION) ...", its "  * " items and their continuation lines,
# then " -- NAME <MAIL>  Www, DD Mmm YYYY HH:MM:SS +ZZZZ", become RPM's
# "* Www Mmm DD YYYY NAME <MAIL> - VERSION-RELEASE" with "- " items.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/doc/changelog)
# A ';' in the text would part a CMake list: it stands as a byte 01 while the lines are parted.
string(ASCII 1 semicolon)
file(READ ${PROJECT_SOURCE_DIR}/doc/changelog debian_text)
string(REPLACE ";" "${semicolon}" debian_text "${debian_text}")
string(REPLACE "\n" ";" debian_lines "${debian_text}")
set(rpm_changelog "")
set(entry_items "")
foreach(line IN LISTS debian_lines)
  string(REPLACE "${semicolon}" ";" line "${line}")
  if(line MATCHES "^vorlist \\(([^)]+)\\)")
    set(entry_version ${CMAKE_MATCH_1})
    set(entry_items "")
  elseif(line MATCHES "^  \\* (.*)$")
    string(APPEND entry_items "- ${CMAKE_MATCH_1}\n")
  elseif(line MATCHES "^    (.*)$")
    string(APPEND entry_items "  ${CMAKE_MATCH_1}\n")
  elseif(line MATCHES "^ -- (.+)  ([A-Z][a-z][a-z]), ([0-9]+) ([A-Z][a-z][a-z]) ([0-9]+) ")
    set(entry_head "* ${CMAKE_MATCH_2} ${CMAKE_MATCH_4} ${CMAKE_MATCH_3} ${CMAKE_MATCH_5}")
    string(APPEND rpm_changelog
           "${entry_head} ${CMAKE_MATCH_1} - ${entry_version}-${CPACK_RPM_PACKAGE_RELEASE}\n"
           "${entry_items}\n")
  endif()
endforeach()
file(WRITE ${PROJECT_BINARY_DIR}/rpm-changelog "${rpm_changelog}")
set(CPACK_RPM_CHANGELOG_FILE ${PROJECT_BINARY_DIR}/rpm-changelog)
