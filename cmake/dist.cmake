# The release tarball of one commit of a git checkout, NAME.tar.gz, and beside it its checksum,
# NAME.tar.gz.sha256, in the format of sha256sum:
#   cmake -DSOURCE=CHECKOUT -DOUT=FOLDER -DNAME=vorlist-1.0 [-DCOMMIT=HEAD] -P dist.cmake
# One commit gives the same bytes every time: git archive writes the commit's files, not the
# work tree's, in its own sorted order under NAME/, owned by user and group 0 and each with the
# commit's time (the SOURCE_DATE_EPOCH of the builds made from it), and gzip -n leaves the tar
# file's name and time out of its header.
if(NOT COMMIT)
  set(COMMIT HEAD)
endif()
find_program(GIT git)
find_program(GZIP gzip)
if(NOT GIT OR NOT GZIP)
  message(FATAL_ERROR "the tarball is made with git and gzip")
endif()
execute_process(COMMAND ${GIT} -C ${SOURCE} rev-parse --verify --quiet ${COMMIT}^{commit}
                RESULT_VARIABLE status OUTPUT_VARIABLE commit_id ERROR_QUIET
                OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${SOURCE} is not a git checkout that has the commit ${COMMIT}: "
                      "the tarball is made from one")
endif()

set(tarball ${OUT}/${NAME}.tar.gz)
# A user's own git settings that would change the bytes are set back here: the file modes as
# with umask 022, and the line ends as committed.
execute_process(COMMAND ${GIT} -C ${SOURCE} -c tar.umask=0022 -c core.autocrlf=false
                        -c core.eol=lf archive --format=tar --prefix=${NAME}/ ${commit_id}
                COMMAND ${GZIP} -9n
                OUTPUT_FILE ${tarball}.part RESULTS_VARIABLE statuses)
if(NOT statuses STREQUAL "0;0")
  file(REMOVE ${tarball}.part)
  message(FATAL_ERROR "git archive | gzip failed: ${statuses}")
endif()
file(RENAME ${tarball}.part ${tarball})
file(SHA256 ${tarball} sum)
file(WRITE ${tarball}.sha256 "${sum}  ${NAME}.tar.gz\n")
message(STATUS "${tarball} (commit ${commit_id}): sha256 ${sum}")
