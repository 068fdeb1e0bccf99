'use strict';
// `make package`: the Debian package, unpacked into a throwaway root, holds a program that runs
// from there, with desktop entry, metadata, MIME types, icons and manual pages that pass the
// desktop's own validators.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { TestEnvironment, buildDir, run } = require('./lib/program');

const checked = (result, what) => {
  assert.equal(result.status, 0, `${what}: ${result.stdout}${result.stderr}`);
  return result;
};

test('the package installs into a throwaway root, validates, and its editor starts', async (t) => {
  const env = await TestEnvironment.create();
  t.after(() => env.close());
  checked(await run('cpack', ['-G', 'DEB'], { cwd: buildDir, timeout: 300000 }), 'cpack');
  // A build folder keeps the packages of earlier versions: take the one of the program built.
  const built = checked(await run(path.join(buildDir, 'tk30-editor'), ['--version']), '--version')
    .stdout.trim().split(' ')[1];
  const debs = fs.readdirSync(path.join(buildDir, 'package')).filter((f) => f.endsWith(`_${built}_amd64.deb`));
  assert.equal(debs.length, 1, `one package of ${built}: ${debs}`);
  const deb = path.join(buildDir, 'package', debs[0]);

  // Dependencies come from the shared libraries, not from a list kept by hand.
  const depends = checked(await run('dpkg-deb', ['-f', deb, 'Depends']), 'dpkg-deb').stdout;
  for (const library of ['libwebkit2gtk-4.1-0', 'libgtk-3-0', 'librtmidi', 'libc6'])
    assert.match(depends, new RegExp(library.replace(/[.+]/g, '\\$&')));

  // Errors fail; warnings are allowed (and listed in the closing note of a release).
  const lintian = await run('lintian', ['--no-tag-display-limit', deb], { timeout: 300000 });
  assert.doesNotMatch(lintian.stdout, /^E: /m, lintian.stdout);

  const root = path.join(env.home.root, 'root');
  checked(await run('dpkg', ['-x', deb, root]), 'dpkg -x');
  const usr = path.join(root, 'usr');
  checked(await run('desktop-file-validate', [path.join(usr, 'share/applications/tk30-editor.desktop')]),
    'desktop-file-validate');
  checked(await run('appstreamcli', ['validate', '--no-net',
    path.join(usr, 'share/metainfo/com.tarvik.orvant.tk30-editor.metainfo.xml')]), 'appstreamcli');
  for (const size of [16, 32, 48, 128, 256]) {
    const icon = path.join(usr, `share/icons/hicolor/${size}x${size}/apps/tk30-editor.png`);
    const png = fs.readFileSync(icon);
    assert.equal(png.readUInt32BE(16), size, `${icon} width`);
  }
  assert.ok(fs.existsSync(path.join(usr, 'share/icons/hicolor/scalable/apps/tk30-editor.svg')));
  for (const program of ['tk30-editor', 'tk30-virtual-amp']) {
    const page = checked(await run('man', ['-l', '-P', 'cat',
      path.join(usr, `share/man/man1/${program}.1.gz`)], { env: { ...process.env, MANWIDTH: '80' } }), 'man');
    assert.match(page.stdout, new RegExp(`^NAME\\s+${program} `, 'm'));
  }

  // A double click on a liveset or backup finds the editor through its MIME types.
  checked(await run('update-mime-database', [path.join(usr, 'share/mime')]), 'update-mime-database');
  const files = path.join(env.home.tmp, 'files');
  fs.mkdirSync(files);
  fs.writeFileSync(path.join(files, 'set.lvx'), '{}');
  fs.writeFileSync(path.join(files, 'all.alb'), '{}');
  const types = [];
  for (const name of ['set.lvx', 'all.alb']) {
    const info = checked(await run('gio', ['info', '-a', 'standard::content-type', path.join(files, name)],
      { env: { ...process.env, ...env.home.env(), XDG_DATA_DIRS: path.join(usr, 'share') } }), 'gio info');
    types.push(/standard::content-type: (\S+)/.exec(info.stdout)[1]);
  }
  assert.deepEqual(types, ['application/x-tk30-liveset', 'application/x-tk30-backup']);
  const entry = fs.readFileSync(path.join(usr, 'share/applications/tk30-editor.desktop'), 'utf8');
  assert.match(entry, /^MimeType=application\/x-tk30-liveset;application\/x-tk30-backup;$/m);

  // The manual and the licences beside the other documentation, as the window opens them.
  for (const page of ['manual.html', 'licences.html'])
    assert.ok(fs.existsSync(path.join(usr, 'share/doc/tk30-editor/html', page)), page);

  const binary = path.join(usr, 'bin', 'tk30-editor');
  const version = checked(await env.startPlain(['--version'], { binary }), '--version');
  assert.match(version.stdout, /^tk30-editor \d+\.\d+\.\d+$/m);
  // One version: the package's is the program's.
  const packaged = checked(await run('dpkg-deb', ['-f', deb, 'Version']), 'dpkg-deb').stdout.trim();
  assert.equal(`tk30-editor ${packaged}\n`, version.stdout);
  checked(await env.startPlain(['--version'], { binary: path.join(usr, 'bin', 'tk30-virtual-amp') }),
    'tk30-virtual-amp --version');
  const editor = await env.launch({ binary });
  assert.equal(await editor.exec('return typeof window.$$app'), 'object');
  assert.equal(await editor.exec('return document.title'), 'TK-30 Editor');
});
