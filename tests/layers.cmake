# The layers as the build holds them: a source of one folder includes one header,
# compiled (syntax only) with the include path of that folder's real library or
# program. An include of a folder it is not given, or of a header another folder
# keeps to itself, must not be found; the cases that must build show that the
# include path is the real one and that what a folder may use is still reached.
#
# Each case is the ctest test Layers.NAME: quelt_layer_check(NAME TARGET HEADER
# NOT_FOUND|BUILDS).
set(QUELT_LAYER_CHECKS ${CMAKE_BINARY_DIR}/layer_checks)

function(quelt_layer_check name target header expect)
  set(source ${QUELT_LAYER_CHECKS}/${name}.cpp)
  file(CONFIGURE OUTPUT ${source} CONTENT "#include \"${header}\"\n")
  add_test(NAME Layers.${name}
           COMMAND ${CMAKE_CXX_COMPILER} -std=c++20 -fsyntax-only
                   "-I$<JOIN:$<TARGET_PROPERTY:${target},INCLUDE_DIRECTORIES>,;-I>" ${source}
           COMMAND_EXPAND_LISTS)
  if(expect STREQUAL "NOT_FOUND")
    # GCC: "name.h: No such file or directory"; clang: "'name.h' file not found".
    string(REPLACE "." "\\." pattern ${header})
    set_tests_properties(Layers.${name} PROPERTIES
      PASS_REGULAR_EXPRESSION "${pattern}'?:? (No such file or directory|file not found)")
  elseif(NOT expect STREQUAL "BUILDS")
    message(FATAL_ERROR "quelt_layer_check(${name}): expect NOT_FOUND or BUILDS, not ${expect}")
  endif()
endfunction()

# A header a folder keeps to itself, from the folders that use that folder.
quelt_layer_check(InternalKeyTablesFromTheLink quelt_terminal_link terminal_decode/key_decoder.h NOT_FOUND)
quelt_layer_check(InternalKeyTablesFromTheShell quelt_shell terminal_decode/key_decoder.h NOT_FOUND)
quelt_layer_check(InternalColourFallbacksFromThePlayer quelt_player terminal_render/colour_fallbacks.h
                  NOT_FOUND)
quelt_layer_check(InternalColourFallbacksFromTheHost quelt_host terminal_render/colour_fallbacks.h NOT_FOUND)
# A folder beside, or above.
quelt_layer_check(RenderBesideDecode quelt_terminal_render terminal_decode/input_tokenizer.h NOT_FOUND)
quelt_layer_check(DosBesideTheTerminal quelt_dos terminal_link/terminal_session.h NOT_FOUND)
quelt_layer_check(MachineBelowDos quelt_machine dos/dos.h NOT_FOUND)
quelt_layer_check(CommandWithoutTheTerminal quelt-command terminal_link/terminal_text.h NOT_FOUND)
# What may be included.
quelt_layer_check(OwnInternalHeader quelt_terminal_render terminal_render/colour_fallbacks.h BUILDS)
quelt_layer_check(PublicRendererFromThePlayer quelt_player terminal_render/terminal_renderer.h BUILDS)
quelt_layer_check(TokenizerFromTheLink quelt_terminal_link terminal_decode/input_tokenizer.h BUILDS)
quelt_layer_check(InternalHeaderFromTheTests quelt_testkit terminal_decode/key_decoder.h BUILDS)
