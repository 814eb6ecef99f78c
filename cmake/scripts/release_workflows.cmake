# The workflow presets that make what a release publishes, taken from
# CMakePresets.json, in its order, which puts the apt repository after the
# workflows whose .debs it takes: each with a package step, or whose build
# step names its targets (the source package, the apt repository). A new
# one there is a new one here. The release (release.cmake) runs them all;
# the rebuild test runs each twice. Sets calculadora_release_workflows.
set(calculadora_presets_file "${CMAKE_CURRENT_LIST_DIR}/../../CMakePresets.json")

function(calculadora_list_release_workflows result)
    file(READ "${calculadora_presets_file}" presets)
    # The build presets that name their targets.
    set(targeted_builds)
    string(JSON count LENGTH "${presets}" buildPresets)
    math(EXPR last "${count} - 1")
    foreach(index RANGE ${last})
        string(JSON targets ERROR_VARIABLE no_targets GET "${presets}" buildPresets ${index} targets)
        if(NOT no_targets)
            string(JSON name GET "${presets}" buildPresets ${index} name)
            list(APPEND targeted_builds ${name})
        endif()
    endforeach()
    set(workflows)
    string(JSON count LENGTH "${presets}" workflowPresets)
    math(EXPR last "${count} - 1")
    foreach(index RANGE ${last})
        string(JSON workflow GET "${presets}" workflowPresets ${index})
        string(JSON name GET "${workflow}" name)
        string(JSON step_count LENGTH "${workflow}" steps)
        math(EXPR last_step "${step_count} - 1")
        foreach(step RANGE ${last_step})
            string(JSON type GET "${workflow}" steps ${step} type)
            string(JSON step_name GET "${workflow}" steps ${step} name)
            list(FIND targeted_builds "${step_name}" targeted)
            if(type STREQUAL "package" OR (type STREQUAL "build" AND targeted GREATER -1))
                list(APPEND workflows ${name})
                break()
            endif()
        endforeach()
    endforeach()
    set(${result} ${workflows} PARENT_SCOPE)
endfunction()

calculadora_list_release_workflows(calculadora_release_workflows)
