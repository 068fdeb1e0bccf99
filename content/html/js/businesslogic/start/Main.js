// Start-up, once the document (and with it the layout export) is ready.
$(function () {
    // No definition document is configured in this build: the built-in addresses stay.
    function requestUrlDefinitions(done) {
        done(null);
    }

    function postLogs() {
        appStorage.guid();
        // Usage logging is off (ProductSetting.enableLog).
    }

    requestUrlDefinitions(function () {
        postLogs();
        appStorage.recordVersion(ProductSetting.version);
    });

    ZoomKeys.attach();
    Shortcuts.attach();
    Tooltips.attach();
    HostLinks.attach();
    FileDialogBusyView.attach();
    DialogKeys.attach();
    Dialogs.setView(DialogView);
    LoadingScreen.setView(CurtainView);
    // The patch history and the compare read and set the page's EDITED mark.
    editHistory.useEditedMark(Pages);
    PatchCompare.useEditedMark(Pages);
    librarianHistory.useNotice(Notice.show);
    Announcer.start();
    Pages.build();
    EditorPages.build();
    DevicePage.build();
    PageFit.attach();
    Pages.show('editor');
    setTimeout(function () { $('#startup-loading').remove(); }, 500);
    LibrarianPage.setup();
    MonitorPage.build();
    HelpOverlay.build();
    MainShortcuts.attach();
    ComparePanel.attach();
    HistoryControls.attach(librarianHistory, function () { return LibrarianPage.chosenCell(); });

    $event.start();
    deviceNotification.start();
    // Before the first connect, which says a write the last run left cut short.
    TransferJournal.attach();
    midiConnectionController.openFilesWith(OpenFiles.open);
    midiConnectionController.attach();
    // After the connection's own command handler, which it passes on to.
    ThemePicker.attach();
    QuitGuard.attach();
    midiConnectionController.startInitSetting();
    $native.app.control('indicator stop');
});
