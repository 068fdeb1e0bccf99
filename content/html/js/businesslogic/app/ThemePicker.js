// The theme list at the foot of the window: follow the desktop, or one theme of its own.
var ThemePicker = (function () {
    function attach() {
        var $select = $('<select id="theme-choice" class="footer-select">');
        Themes.choices().forEach(function (choice) {
            $('<option>').val(choice).text(Themes.label(choice)).appendTo($select);
        });
        $select.val(Themes.choice()).on('change', function () { Themes.choose($(this).val()); });
        Themes.onChange(function () { $select.val(Themes.choice()); });
        var $label = $('<label class="footer-theme">').append($('<span>').text('THEME'), $select);
        var $links = $('#footer .footer-links');
        if ($links.length) {
            $label.insertBefore($links);
        } else {
            $('#footer').append($label);
        }
        Themes.attach();
    }

    return { attach: attach };
})();

if (typeof module !== 'undefined' && module.exports) {
    module.exports = { ThemePicker: ThemePicker };
}
