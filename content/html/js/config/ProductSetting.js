// What this build of the editor is: names, identifiers and protocol timings of the TK-30.
var ProductSetting = {
    name: 'TK-30',
    version: '1.0.1',
    modelId: '000000021E',
    deviceId: '10',
    lengthOfAddr: 4,
    lengthOfSize: 4,
    interval: 20,
    timeout: 15,
    waitStart: 0,
    waitStop: 0,
    waitVariable: 0,
    waitVariable0: 0,
    communicationLevel: 0,
    communicationRevision: 0,
    appName: 'TK-30 Editor',
    enableLog: false,
    extension: 'lvx',
    editor: ['TempPatch', 'System', 'PatchName'],
    librarian: 'UserPatch',
    liveset: { revision: '0000', extension: 'lvx' },
    backup: { revision: '0000', extension: 'alb' },
    manual: { en: '', ja: '' },
    developmentMode: true
};

// The owner's manual pages; no URL-definition document overrides them in this build.
var BuiltinAddresses = {
    manual: {
        en: 'https://www.tarvik.example/support/tk-30/manual/en/',
        ja: 'https://www.tarvik.example/support/tk-30/manual/ja/'
    }
};
ProductSetting.manual = { en: BuiltinAddresses.manual.en, ja: BuiltinAddresses.manual.ja };

if (typeof module !== 'undefined' && module.exports) {
    module.exports = { ProductSetting: ProductSetting, BuiltinAddresses: BuiltinAddresses };
}
