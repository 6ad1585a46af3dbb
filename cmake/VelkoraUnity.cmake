# velkora_unity_groups(<target> <folder> <suffix regex>): compiles the target's sources under <folder> whose
# names match the regex up to eight to a unit, each unit from one folder. The files of one folder parse the
# same heavy headers and hold little code of their own, so batching them cuts their compile time by about
# half; batching within a folder keeps a new file from reshuffling the units of the other folders. Names a
# file keeps to itself must then be unique within its folder.
function(velkora_unity_groups target under suffix)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
    # GCC takes a file's anonymous-namespace type, once included into a unit, for one declared in a header
    # and warns of its linkage; within one unit the warning is moot.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
    endif()
    get_target_property(sources ${target} SOURCES)
    list(SORT sources)
    foreach(source IN LISTS sources)
        string(FIND "${source}" "${under}/" at)
        if(NOT at EQUAL 0 OR NOT source MATCHES "${suffix}")
            continue()
        endif()
        get_filename_component(folder "${source}" DIRECTORY)
        file(RELATIVE_PATH folder "${CMAKE_SOURCE_DIR}" "${folder}")
        string(MAKE_C_IDENTIFIER "${folder}" key)
        if(NOT DEFINED files_in_${key})
            set(files_in_${key} 0)
        endif()
        math(EXPR batch "${files_in_${key}} / 8")
        math(EXPR files_in_${key} "${files_in_${key}} + 1")
        set_source_files_properties("${source}" PROPERTIES UNITY_GROUP "${key}_${batch}")
    endforeach()
endfunction()
