# Build-time measures that every target of the tree gets without asking for them.
#
# portavia_speed_up_build() runs once, after every folder has been added, and walks all targets:
#  - Unity builds of test programs (on by default): every target of two or more C++ sources that
#    links GoogleTest compiles the sources of each folder as one translation unit (at most
#    PORTAVIA_UNITY_MAX_FILES per unit). GoogleTest's code is then generated once per folder instead
#    of once per file, which more than halves the compile time of a test folder. Helpers in
#    anonymous namespaces must have names unique within their folder; a file that cannot have them
#    gets SKIP_UNITY_BUILD_INCLUDE and compiles on its own.
#  - Precompiled headers (off by default, -DPORTAVIA_PCH=ON): the standard library, plus QtCore for
#    targets that link QtCore, plus common QtWidgets headers for those that link QtWidgets, plus
#    GoogleTest and GoogleMock for test programs, compiled once per kind by a donor target and
#    reused by every library and test program of that kind (REUSE_FROM; libraries and programs
#    apart, as -fPIC and -fPIE headers differ). A target with compile options of its own gets a
#    header of its own. With GCC 12 a header of this size (90-250 MB) costs as much to load as it
#    saves in parsing, so it is off; it may pay with Clang or with far heavier widget sources.
# Opting out: set UNITY_BUILD OFF or DISABLE_PRECOMPILE_HEADERS on a target, SKIP_UNITY_BUILD_INCLUDE
# or SKIP_PRECOMPILE_HEADERS on a source file, or configure with -DPORTAVIA_UNITY=OFF (for instance
# to find a missing #include).

option(PORTAVIA_PCH "Precompiled headers shared between targets of one kind" OFF)
option(PORTAVIA_UNITY "Unity builds of test programs, one translation unit per folder" ON)
set(PORTAVIA_UNITY_MAX_FILES 8 CACHE STRING "Most source files in one unity translation unit")

set(PORTAVIA_PCH_STD
    <algorithm> <array> <atomic> <chrono> <cstddef> <cstdint> <cstdio> <cstdlib> <cstring>
    <filesystem> <fstream> <functional> <map> <memory> <mutex> <optional> <set> <sstream>
    <string> <string_view> <thread> <unordered_map> <utility> <vector>)
set(PORTAVIA_PCH_QT
    <QByteArray> <QDateTime> <QDebug> <QDir> <QFile> <QFileInfo> <QHash> <QList> <QMap> <QObject>
    <QSettings> <QString> <QStringList> <QVariant> <QAbstractTableModel>)
set(PORTAVIA_PCH_WIDGETS
    <QAction> <QApplication> <QCheckBox> <QComboBox> <QDialog> <QDialogButtonBox> <QFormLayout>
    <QGridLayout> <QGroupBox> <QHBoxLayout> <QHeaderView> <QLabel> <QLineEdit> <QMainWindow>
    <QMessageBox> <QPainter> <QPushButton> <QSpinBox> <QStackedWidget> <QTabWidget> <QTableView>
    <QTreeView> <QVBoxLayout> <QWidget>)
set(PORTAVIA_PCH_TEST <gmock/gmock.h> <gtest/gtest.h>)

# The targets, imported ones included, that `target` links directly or through others.
function(_portavia_link_closure target out)
  set(seen "")
  set(queue ${target})
  while(queue)
    list(POP_FRONT queue t)
    if(NOT TARGET ${t})
      continue()
    endif()
    get_target_property(aliased ${t} ALIASED_TARGET)
    if(aliased)
      set(t ${aliased})
    endif()
    if(t IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${t})
    get_target_property(type ${t} TYPE)
    get_target_property(imported ${t} IMPORTED)
    set(libs "")
    if(NOT imported AND NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(direct ${t} LINK_LIBRARIES)
      if(direct)
        list(APPEND libs ${direct})
      endif()
    endif()
    get_target_property(iface ${t} INTERFACE_LINK_LIBRARIES)
    if(iface)
      list(APPEND libs ${iface})
    endif()
    foreach(lib IN LISTS libs)
      string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" lib "${lib}")
      string(REGEX REPLACE "^\\$<LINK_LIBRARY:[^,]*,(.*)>$" "\\1" lib "${lib}")
      if(TARGET "${lib}")
        list(APPEND queue ${lib})
      endif()
    endforeach()
  endwhile()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

# Every build-system target defined in `dir` and its subfolders.
function(_portavia_all_targets dir out)
  get_property(found DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    _portavia_all_targets(${sub} more)
    list(APPEND found ${more})
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# The donor target of precompiled headers of one kind, made on first use.
function(_portavia_pch_donor kind out)
  set(donor portavia_pch_${kind})
  set(${out} ${donor} PARENT_SCOPE)
  if(TARGET ${donor})
    return()
  endif()
  set(source ${CMAKE_BINARY_DIR}/portavia_pch/${kind}.cpp)
  if(NOT EXISTS ${source})
    file(WRITE ${source} "// Compiles the shared precompiled header of its kind; nothing else.\n")
  endif()
  add_library(${donor} OBJECT ${source})
  set(headers ${PORTAVIA_PCH_STD})
  if(kind MATCHES "qt|widgets")
    list(APPEND headers ${PORTAVIA_PCH_QT})
    target_link_libraries(${donor} PRIVATE Qt6::Core)
  endif()
  if(kind MATCHES "widgets")
    list(APPEND headers ${PORTAVIA_PCH_WIDGETS})
    target_link_libraries(${donor} PRIVATE Qt6::Widgets)
  endif()
  if(kind MATCHES "^test")
    list(APPEND headers ${PORTAVIA_PCH_TEST})
    target_link_libraries(${donor} PRIVATE GTest::gmock GTest::gtest)
  endif()
  if(kind MATCHES "^(test|exe)")
    # Compiled as programs are: position-independent executable code.
    set_target_properties(${donor} PROPERTIES POSITION_INDEPENDENT_CODE OFF)
    target_compile_options(${donor} PRIVATE ${CMAKE_CXX_COMPILE_OPTIONS_PIE})
  endif()
  target_precompile_headers(${donor} PRIVATE ${headers})
endfunction()

# Gives test programs unity builds: one translation unit per source folder, split when large. The
# unit is a file in the build folder that includes the sources by their path from the top of the
# checkout (found through an include directory), not by the absolute path that CMake's own unity
# files use: so the unit's text, and what the compiler cache sees, is the same in every checkout.
function(_portavia_unity target)
  get_target_property(sources ${target} SOURCES)
  get_target_property(source_dir ${target} SOURCE_DIR)
  get_target_property(binary_dir ${target} BINARY_DIR)
  set(groups "")
  foreach(src IN LISTS sources)
    if(NOT src MATCHES "\\.(cpp|cc|cxx)$" OR src MATCHES "^\\$<")
      continue()
    endif()
    get_filename_component(path ${src} ABSOLUTE BASE_DIR ${source_dir})
    get_property(skip SOURCE ${path} TARGET_DIRECTORY ${target} PROPERTY SKIP_UNITY_BUILD_INCLUDE)
    get_property(not_compiled SOURCE ${path} TARGET_DIRECTORY ${target} PROPERTY HEADER_FILE_ONLY)
    file(RELATIVE_PATH from_top ${CMAKE_SOURCE_DIR} ${path})
    string(FIND "${path}" "${CMAKE_BINARY_DIR}/" in_build)
    if(skip OR not_compiled OR from_top MATCHES "^\\.\\./" OR in_build EQUAL 0)
      continue() # compiles on its own, as do generated sources
    endif()
    get_filename_component(folder ${path} DIRECTORY)
    file(RELATIVE_PATH folder ${source_dir} ${folder})
    string(MAKE_C_IDENTIFIER "f_${folder}" key)
    if(NOT DEFINED n_${key})
      set(n_${key} 0)
    endif()
    math(EXPR part "${n_${key}} / ${PORTAVIA_UNITY_MAX_FILES}")
    math(EXPR n_${key} "${n_${key}} + 1")
    list(APPEND groups "${key}_${part}")
    string(APPEND unit_${key}_${part} "#include \"${from_top}\"\n")
    set_property(SOURCE ${path} TARGET_DIRECTORY ${target} PROPERTY HEADER_FILE_ONLY ON)
  endforeach()
  list(REMOVE_DUPLICATES groups)
  foreach(group IN LISTS groups)
    # Rewritten only when its text changes, so a new configure run does not rebuild the unit.
    set(unit ${binary_dir}/${target}_unity/unity_${group}.cxx)
    file(CONFIGURE OUTPUT ${unit} CONTENT "/* generated by PortaviaBuildSpeed.cmake */\n${unit_${group}}")
    target_sources(${target} PRIVATE ${unit})
  endforeach()
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR})
  # GCC warns about test classes deriving from fixtures in anonymous namespaces as soon as the file
  # is included by another (the unity source), though each fixture stays private to its unit.
  target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
endfunction()

function(portavia_speed_up_build)
  get_directory_property(common_options DIRECTORY ${CMAKE_SOURCE_DIR} COMPILE_OPTIONS)
  _portavia_all_targets(${CMAKE_SOURCE_DIR} targets)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$" OR
       target MATCHES "^portavia_pch_")
      continue()
    endif()
    get_target_property(sources ${target} SOURCES)
    set(cxx_sources ${sources})
    list(FILTER cxx_sources INCLUDE REGEX "\\.(cpp|cc|cxx)$")
    list(LENGTH cxx_sources count)
    if(count LESS 2)
      continue()
    endif()
    _portavia_link_closure(${target} closure)
    set(test OFF)
    if(closure MATCHES "(^|;)GTest::")
      set(test ON)
    endif()

    get_target_property(unity ${target} UNITY_BUILD)
    if(PORTAVIA_UNITY AND test AND unity MATCHES "NOTFOUND$")
      _portavia_unity(${target})
    endif()

    get_target_property(no_pch ${target} DISABLE_PRECOMPILE_HEADERS)
    get_target_property(own_pch ${target} PRECOMPILE_HEADERS)
    get_target_property(reused ${target} PRECOMPILE_HEADERS_REUSE_FROM)
    if(NOT PORTAVIA_PCH OR no_pch OR own_pch OR reused)
      continue()
    endif()
    # C sources, if any, compile without the C++ header.
    foreach(src IN LISTS sources)
      if(src MATCHES "\\.c$")
        set_property(SOURCE ${src} TARGET_DIRECTORY ${target} PROPERTY SKIP_PRECOMPILE_HEADERS ON)
      endif()
    endforeach()
    set(flavour std)
    if(closure MATCHES "(^|;)Qt6::Widgets(;|$)")
      set(flavour widgets)
    elseif(closure MATCHES "(^|;)Qt6::Core(;|$)")
      set(flavour qt)
    endif()
    if(test)
      set(kind test_${flavour})
    elseif(type STREQUAL "EXECUTABLE")
      set(kind exe_${flavour})
    else()
      set(kind lib_${flavour})
    endif()
    get_target_property(options ${target} COMPILE_OPTIONS)
    if(options)
      list(REMOVE_ITEM options ${common_options})
      list(FILTER options EXCLUDE REGEX "(^|[:>])-W") # warnings do not matter to a precompiled header
    endif()
    if(options)
      # Flags of its own would make a shared header unusable: this target compiles its own.
      _portavia_pch_donor(${kind} donor)
      get_target_property(headers ${donor} PRECOMPILE_HEADERS)
      target_precompile_headers(${target} PRIVATE ${headers})
    else()
      _portavia_pch_donor(${kind} donor)
      target_precompile_headers(${target} REUSE_FROM ${donor})
    endif()
  endforeach()
endfunction()

if(CMAKE_CXX_COMPILER_ID MATCHES "Clang" AND PORTAVIA_PCH)
  # ccache caches compilations that use a Clang precompiled header only without its time stamp.
  add_compile_options("$<$<COMPILE_LANGUAGE:CXX>:SHELL:-Xclang -fno-pch-timestamp>")
endif()
