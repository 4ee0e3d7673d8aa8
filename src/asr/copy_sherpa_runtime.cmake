# cmake -DSRC=<npm package folder> -DDST=<executable folder> -P copy_sherpa_runtime.cmake
# Copies the two shared libraries the worker loads; does nothing while the package is missing.
foreach(lib libonnxruntime.so libsherpa-onnx-c-api.so)
  if(EXISTS "${SRC}/${lib}")
    file(MAKE_DIRECTORY "${DST}")
    execute_process(COMMAND "${CMAKE_COMMAND}" -E copy_if_different "${SRC}/${lib}" "${DST}/${lib}")
  endif()
endforeach()
