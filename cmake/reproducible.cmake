# The Windows binaries come out the same, byte for byte, from any source folder, any build
# folder and at any time: the linker stamps no time into the PE headers, and the compilers
# write no folder of this machine into the code.
add_compile_options(
  "$<$<COMPILE_LANGUAGE:C,CXX>:-ffile-prefix-map=${CMAKE_SOURCE_DIR}/=>"
  "$<$<COMPILE_LANGUAGE:C,CXX>:-ffile-prefix-map=${CMAKE_BINARY_DIR}/=>")
add_link_options(-Wl,--no-insert-timestamp)
