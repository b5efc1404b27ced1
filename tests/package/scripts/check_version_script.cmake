# write_version.cmake against trees of each kind: a git work tree (clean and
# changed), an exported tree with and without its stamp, and an exported tree
# unpacked inside another checkout. A second run on the same state leaves
# the header as it was (the same file, not rewritten), so nothing recompiles.
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
set(header ${WORK_DIR}/zarve_version.h)

function(expect_commit source expected what)
  execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${source} -DVERSION=9.8.7 -DOUTPUT=${header} -P ${SCRIPT}
                  RESULT_VARIABLE status)
  file(READ ${header} text)
  if(NOT status EQUAL 0 OR NOT text MATCHES "#define ZARVE_VERSION \"9.8.7\"\n#define ZARVE_COMMIT \"${expected}\"\n")
    message(FATAL_ERROR "${what}: expected commit '${expected}', the header reads:\n${text}")
  endif()
endfunction()

function(git)
  execute_process(COMMAND git -c user.name=test -c user.email=test@localhost -c init.defaultBranch=main ${ARGN}
                  RESULT_VARIABLE status OUTPUT_QUIET ERROR_QUIET)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "git ${ARGN} failed")
  endif()
endfunction()

function(inode_of file out)
  execute_process(COMMAND stat -c %i ${file} OUTPUT_VARIABLE inode OUTPUT_STRIP_TRAILING_WHITESPACE)
  set(${out} ${inode} PARENT_SCOPE)
endfunction()

# An exported tree: no .commit, an unfilled placeholder, a filled one.
set(exported ${WORK_DIR}/exported)
file(MAKE_DIRECTORY ${exported})
expect_commit(${exported} "unknown" "a tree without git or stamp")
file(WRITE ${exported}/.commit "$Format:%H$\n")
expect_commit(${exported} "unknown" "an unfilled placeholder")
file(WRITE ${exported}/.commit "0123456789abcdef0123456789abcdef01234567\n")
expect_commit(${exported} "0123456789ab" "a full hash from git archive")
file(WRITE ${exported}/.commit "fedcba987654-dirty\n")
expect_commit(${exported} "fedcba987654-dirty" "a stamp of a changed tree")
file(WRITE ${exported}/.commit "; rm -rf /\n")
expect_commit(${exported} "unknown" "a stamp that is no hash")

# A git work tree, clean and then with a tracked file changed.
set(repo ${WORK_DIR}/repo)
file(MAKE_DIRECTORY ${repo})
file(WRITE ${repo}/file.txt "one\n")
git(-C ${repo} init -q)
git(-C ${repo} add file.txt)
git(-C ${repo} commit -q -m one)
execute_process(COMMAND git -C ${repo} rev-parse --short=12 HEAD OUTPUT_VARIABLE head OUTPUT_STRIP_TRAILING_WHITESPACE)
expect_commit(${repo} "${head}" "a clean work tree")
inode_of(${header} before)
expect_commit(${repo} "${head}" "the same work tree again")
inode_of(${header} after)
if(NOT before STREQUAL after)
  message(FATAL_ERROR "a second run on the same commit rewrote the header")
endif()
file(WRITE ${repo}/file.txt "two\n")
expect_commit(${repo} "${head}-dirty" "a changed work tree")
# Untracked files are no change to what was built.
file(WRITE ${repo}/file.txt "one\n")
file(WRITE ${repo}/untracked.txt "x\n")
expect_commit(${repo} "${head}" "a work tree with an untracked file")

# An exported tree inside that checkout takes its own stamp, not the
# checkout's commit.
set(nested ${repo}/build/zarve-9.8.7)
file(MAKE_DIRECTORY ${nested})
expect_commit(${nested} "unknown" "an exported tree inside another checkout")
file(WRITE ${nested}/.commit "abcdefabcdef\n")
expect_commit(${nested} "abcdefabcdef" "a stamped tree inside another checkout")
