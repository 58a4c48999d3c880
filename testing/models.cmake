# Test and benchmark models, written at build time by testing/models/make_models.py into
# ${CASTKIT_TEST_MODELS_DIR} (Debian's python3 with python3-onnx). No model file is kept in git.
set(CASTKIT_TEST_MODELS_DIR ${PROJECT_BINARY_DIR}/testing/models)
add_custom_command(
  OUTPUT ${CASTKIT_TEST_MODELS_DIR}/models.stamp
  COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/models/make_models.py ${CASTKIT_TEST_MODELS_DIR}
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/models/make_models.py
  COMMENT "Writing the test models"
  VERBATIM)
add_custom_target(castkit-test-models DEPENDS ${CASTKIT_TEST_MODELS_DIR}/models.stamp)
