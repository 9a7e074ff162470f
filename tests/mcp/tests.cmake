# The C++ tests start the MCP server executable; the reference client's test
# (node, the SDK installed by scripts/setup.sh) drives it on the demo desktop.
add_dependencies(tests_mcp quillonix-computer-use-mcp)
gtest_discover_tests(tests_mcp DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)
find_program(QUILLONIX_NODE node)
if(QUILLONIX_NODE)
  add_test(NAME McpReferenceClient
    COMMAND ${QUILLONIX_NODE} --test ${CMAKE_SOURCE_DIR}/tests/mcp-client/reference-client.test.mjs)
  set_tests_properties(McpReferenceClient PROPERTIES
    ENVIRONMENT "QUILLONIX_MCP_EXECUTABLE=$<TARGET_FILE:quillonix-computer-use-mcp>"
    TIMEOUT 120)
  # The same server over Streamable HTTP, driven by the SDK's HTTP client.
  add_test(NAME McpStreamableHttpClient
    COMMAND ${QUILLONIX_NODE} --test ${CMAKE_SOURCE_DIR}/tests/mcp-client/streamable-http.test.mjs)
  # The desktop image's entry script run on this machine: a real desktop
  # with a GTK 3 dialog, driven over HTTP, and everything stopped.
  add_test(NAME McpDesktopEntryScript
    COMMAND ${QUILLONIX_NODE} --test ${CMAKE_SOURCE_DIR}/tests/mcp-client/desktop-entry.test.mjs)
  # The tools added since, on the demo desktop too.
  add_test(NAME McpToolkitAdditions
    COMMAND ${QUILLONIX_NODE} --test ${CMAKE_SOURCE_DIR}/tests/mcp-client/toolkit-additions.test.mjs)
  set_tests_properties(McpStreamableHttpClient McpDesktopEntryScript McpToolkitAdditions PROPERTIES
    ENVIRONMENT "QUILLONIX_MCP_EXECUTABLE=$<TARGET_FILE:quillonix-computer-use-mcp>"
    TIMEOUT 120)
endif()
