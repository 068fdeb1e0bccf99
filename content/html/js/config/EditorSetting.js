// The editor's read sets (ProductSetting.editor names them by index): which blocks each reads.
var EditorSetting = (function () {
    var PATCH_BLOCKS = ['PATCH_COM', 'EFX_SW', 'EFX_KNOB', 'AMP', 'CHORUS', 'FLANGER', 'PHASER',
        'TREMOLO', 'HEAVY_OCT', 'DELAY', 'REVERB', 'COMP', 'T_WAH', 'EQ', 'NS', 'PDL_WAH', 'PDL_VOL',
        'DRIVE'];
    var names = [];
    for (var n = 1; n <= 28; n++) {
        names.push('PATCH(' + n + ')%PATCH_COM');
    }
    return {
        PATCH_BLOCKS: PATCH_BLOCKS,
        TempPatch: { name: 'TempPatch', blocks: PATCH_BLOCKS.map(function (b) { return 'PATCH%' + b; }) },
        System: { name: 'System', blocks: ['SYSTEM%SYS'] },
        PatchName: { name: 'PatchName', blocks: names },
        // Read when their pages are shown: blocks outside the three sets of the connection.
        Common: { name: 'Common', blocks: ['SETUP%SETUP', 'TEMP_COM%COM', 'TEMP_COM%PATCH_COM', 'TEMP_COM%RHYTHM'] },
        Rhythm: { name: 'Rhythm', blocks: ['SYSTEM%RHYTHM_PATCH', 'TEMP_COM%RHYTHM'] }
    };
})();

if (typeof module !== 'undefined' && module.exports) {
    module.exports = { EditorSetting: EditorSetting };
}
