# The caller's web page: its npm packages are installed into the build
# folder (never into the source tree) from the committed lock file, with no
# package's install scripts run, and the page's files are built into the
# program (src/host/web_assets.h). The end-to-end browser test uses the
# same node_modules for puppeteer-core. Included from the top CMakeLists,
# so the generated source belongs to the room library's own folder.
find_program(QF_NPM npm)
if(NOT QF_NPM)
  message(FATAL_ERROR "npm is needed to build the web page: run scripts/install-deps.sh (or apt-get install npm)")
endif()

set(QF_WEB_SRC ${CMAKE_SOURCE_DIR}/web)
set(QF_WEB_BUILD ${CMAKE_BINARY_DIR}/web)
set(QF_NODE_MODULES ${QF_WEB_BUILD}/node_modules)
file(MAKE_DIRECTORY ${QF_WEB_BUILD})
set(stamp ${QF_NODE_MODULES}/.package-lock.json)
add_custom_command(
  OUTPUT ${stamp}
  COMMAND ${CMAKE_COMMAND} -E copy ${QF_WEB_SRC}/package.json ${QF_WEB_SRC}/package-lock.json
          ${QF_WEB_BUILD}
  COMMAND ${QF_NPM} ci --ignore-scripts --no-audit --no-fund --loglevel=error
  COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
  DEPENDS ${QF_WEB_SRC}/package.json ${QF_WEB_SRC}/package-lock.json
  WORKING_DIRECTORY ${QF_WEB_BUILD}
  COMMENT "Installing the web page's npm packages"
  VERBATIM)

set(out ${QF_WEB_BUILD}/web_assets.cpp)
add_custom_command(
  OUTPUT ${out}
  COMMAND ${CMAKE_COMMAND} -DSRC=${QF_WEB_SRC} -DMODULES=${QF_NODE_MODULES}
          -DOUT=${out} -P ${QF_WEB_SRC}/embed.cmake
  DEPENDS ${stamp} ${QF_WEB_SRC}/embed.cmake ${QF_WEB_SRC}/index.html
          ${QF_WEB_SRC}/page.css ${QF_WEB_SRC}/term.js ${QF_WEB_SRC}/favicon.ico
  COMMENT "Building the web page into the program"
  VERBATIM)
target_sources(qfhost PRIVATE ${out})
# For builds in other folders that compile the room sources again (the fuzzer).
add_custom_target(web_page DEPENDS ${out})
