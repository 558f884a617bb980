# The command channel's tests: the reader host's second process sends the remote commands, and
# the tests read replies back with the XML parser the workbench uses.
add_dependencies(test_sealext SendCommand)
target_link_libraries(test_sealext PRIVATE pugixml::pugixml)
