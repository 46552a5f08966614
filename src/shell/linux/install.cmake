# What a Linux desktop needs to list and show the program: the .desktop entry
# named after the identifier and the icon at each hicolor size.
install(FILES ${CMAKE_CURRENT_LIST_DIR}/quorvan.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications
        RENAME com.quorvan.app.desktop)
foreach(size 16 24 32 48 64 256)
  install(FILES ${PROJECT_SOURCE_DIR}/icons/${size}x${size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
          RENAME com.quorvan.app.png)
endforeach()
