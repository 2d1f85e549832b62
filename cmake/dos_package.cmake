# The DOS package, laid out as DOS package managers install one:
#   APPINFO/VORLIST.LSM    the package's description (Begin3 ... End3)
#   BIN/VORLIST.COM        the program
#   DOC/VORLIST/           README.TXT and LICENSE.TXT, with CR LF line ends
#   SOURCE/VORLIST/SOURCES.ZIP  the sources that build it
# made into one zip:
#   cmake -DSOURCE=... -DBUILD=... -DVERSION=... -DOUT=... -P dos_package.cmake
# The date is the build's, or SOURCE_DATE_EPOCH's where it is set, so that two builds of one
# commit describe it alike.
set(stage ${BUILD}/dos-package)
file(REMOVE_RECURSE ${stage})
file(MAKE_DIRECTORY ${stage}/APPINFO ${stage}/BIN ${stage}/DOC/VORLIST ${stage}/SOURCE/VORLIST)

string(TIMESTAMP entered "%Y-%m-%d" UTC)
set(lsm
    "Begin3\n"
    "Title:          vorlist\n"
    "Version:        ${VERSION}\n"
    "Entered-date:   ${entered}\n"
    "Description:    Numbered, tab-expanded listings of VORL source files, as DOS text\n"
    "Keywords:       listing, source, print, line numbers, tabs, VORL\n"
    "Author:         the VORL tool set developers\n"
    "Maintained-by:  VORL tool set maintainers <vorl-tools@example.org>\n"
    "Platforms:      DOS 3.0 or later on a 386 or later, 52 KB of free memory\n"
    "Copying-policy: MIT\n"
    "End3\n")
string(REPLACE ";" "" lsm "${lsm}")
string(REPLACE "\n" "\r\n" lsm "${lsm}")
file(WRITE ${stage}/APPINFO/VORLIST.LSM "${lsm}")

file(COPY ${BUILD}/VORLIST.COM DESTINATION ${stage}/BIN)
file(COPY ${BUILD}/README.TXT ${BUILD}/LICENSE.TXT DESTINATION ${stage}/DOC/VORLIST)

# The sources: what a build of the package needs, as the source tree holds them.
set(sources_stage ${BUILD}/dos-package-sources)
file(REMOVE_RECURSE ${sources_stage})
file(GLOB_RECURSE sources RELATIVE ${SOURCE}
     ${SOURCE}/src/* ${SOURCE}/cmake/* ${SOURCE}/tests/* ${SOURCE}/examples/* ${SOURCE}/doc/*
     ${SOURCE}/fuzz/* ${SOURCE}/bench/*)
list(APPEND sources CMakeLists.txt README.md LICENSE .clang-format)
foreach(source ${sources})
  get_filename_component(folder ${source} DIRECTORY)
  file(COPY ${SOURCE}/${source} DESTINATION ${sources_stage}/vorlist/${folder})
endforeach()
execute_process(COMMAND ${CMAKE_COMMAND} -E tar cf ${stage}/SOURCE/VORLIST/SOURCES.ZIP
                        --format=zip vorlist
                WORKING_DIRECTORY ${sources_stage} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the sources' zip failed")
endif()

file(REMOVE ${OUT})
execute_process(COMMAND ${CMAKE_COMMAND} -E tar cf ${OUT} --format=zip APPINFO BIN DOC SOURCE
                WORKING_DIRECTORY ${stage} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the package's zip failed")
endif()
file(REMOVE_RECURSE ${stage} ${sources_stage})
