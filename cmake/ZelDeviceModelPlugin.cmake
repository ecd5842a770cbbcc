# zel_add_model_plugin(<target> <source>...): a model plugin on the ZelDevice library, built
# the same way in this tree and against an installed SDK. The plugin is a Qt plugin that
# QPluginLoader loads by its file name, <target> without a "lib" prefix, exporting nothing but
# its plugin instance; the sources name its class, its JSON metadata and its parameters.
function(zel_add_model_plugin target)
    add_library(${target} MODULE ${ARGN})
    target_link_libraries(${target} PRIVATE ZelDevice::ZelDevice)
    set_target_properties(${target} PROPERTIES
        PREFIX ""
        AUTOMOC ON
        CXX_VISIBILITY_PRESET hidden
        VISIBILITY_INLINES_HIDDEN ON
        # Installed among the SDK's plugins (lib/zeldevice/plugins), it finds the library two
        # folders up.
        INSTALL_RPATH "$ORIGIN/../..")
endfunction()
