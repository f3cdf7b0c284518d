/* global app, $, Keyline */
// Timeshift studio: the studio template with the effect range, its labels and groups, and the
// keyframe strip, whose tracks travel with the main preview and the render as `keys`.
(function () {
  'use strict';

  const LABEL = {
    intensity: 'Intensidade', mix: 'Mistura com o original', seed: 'Semente', leak: 'Vazamento do obturador',
    streak: 'Comprimento do rastro', direction: 'Direção (0 baixo · 1 cima · 2 os dois)', highlightBias: 'Só as luzes escorrem',
    falloff: 'Rastro que apaga', nextFrame: 'Time shift (quadro seguinte)', ghostOffset: 'Deslocamento',
    ghostOpacity: 'Força do fantasma', ghostFrame: 'Quadro (-1 anterior · 0 mesmo · 1 seguinte)', ghostBlur: 'Fantasma arrastado',
    striation: 'Força das estrias', striaScale: 'Largura das estrias', striaDrift: 'Estrias andando', phaseDrift: 'Fase respirando',
    flicker: 'Variação por quadro', weave: 'Trepidação na janela', halation: 'Halação', warmth: 'Temperatura',
    contrast: 'Contraste', grain: 'Grão', rangeStart: 'Início (quadro)', rangeEnd: 'Fim (quadro · 0 = até o fim)',
    fadeIn: 'Rampa de entrada (quadros)', fadeOut: 'Rampa de saída (quadros)',
  };
  const GROUP = {
    Shutter: ['Obturador fora de sincronia', 'shutterOn'], Ghost: ['Fantasma', 'ghostOn'], Striations: ['Estrias', 'striaOn'],
    Phase: ['Fase e janela', 'phaseOn'], Film: ['Película', 'filmOn'], Range: ['Trecho do efeito (início e fim)', 'rangeOn'],
  };

  // What its section shows: the header's icon and description, the notice, the fine controls' hint, the plug-ins' steps.
  const FACTS = {
    icon: '<svg viewBox="0 0 24 24" aria-hidden="true"><circle cx="12" cy="12" r="8"/><path d="M12 7.5V12l3 2"/></svg>',
    about: 'Filme fora de sincronia: o obturador da câmera de cinema vaza enquanto o filme anda, as luzes escorrem pelo caminho do filme ' +
      'e o próximo quadro aparece no rastro.',
    notice: 'O Estúdio renderiza um vídeo novo com o filme fora de sincronia; depois é só importar o arquivo onde quiser.',
    hint: 'Cada módulo tem liga/desliga: some o fantasma a um rastro leve, desligue as estrias, ajuste quanto do próximo quadro entra…',
    steps: [
      '<b>After Effects</b>: <em>Effect ▸ Halvenor ▸ Timeshift</em> na camada. Escolha o <em>Look</em> e ajuste a <em>Intensity</em>.',
      '<b>DaVinci Resolve</b>: <em>OpenFX ▸ Halvenor ▸ Timeshift</em> no clipe.',
      'Os módulos (<em>Shutter, Ghost, Striations, Phase, Film</em>) ligam e desligam à vontade. ' +
        'O grupo <em>Range</em> limita o efeito a um trecho, e todos os controles aceitam keyframes.',
    ],
  };

  let kl = null;

  // The parameter JSON with the strip's tracks as `keys` (an empty object when nothing is animated).
  function withKeys(params) {
    return JSON.stringify({ ...params, keys: kl ? kl.keys : {} });
  }

  // Marks the animated controls and shows their values at the current frame.
  function syncAnimated(s) {
    if (!kl) return;
    const at = Keyline.paramsAt(s.st.params || {}, kl.keys, s.frame());
    for (const [id, c] of Object.entries(s.st.ctl)) {
      const animated = kl.animated(id);
      c.row.classList.toggle('animated', animated);
      c.label.textContent = (animated ? '◆ ' : '') + c.text;
      if (animated) {
        c.slider.value = String(at[id]);
        c.box.value = c.format(at[id]);
      }
    }
    if (kl.animated('intensity')) {
      $('zs-intensity').value = String(at.intensity);
      $('zs-intensity-n').value = app.decimal(at.intensity, 2);
    }
  }

  const hooks = {
    onSpecs(s) {
      if (!kl) {
        kl = Keyline.create({
          host: document.querySelector('#view-zyrnshift .st-frame-row'),
          specs: () => (s.st.specs ? s.st.specs.params : []),
          label: (spec) => s.labelOf(spec),
          getParams: () => s.st.params || {},
          getFrame: () => s.frame(),
          setFrame: (f) => {
            $('zs-frame').value = String(f);
            s.onFrameInput();
          },
          total: () => (s.st.clip ? s.st.clip.info.frames : 1),
          onChange: () => {
            syncAnimated(s);
            s.schedule();
          },
        });
      }
      kl.refresh();
    },
    sendParams: (s) => withKeys(s.st.params),
    commit(s, id, value) {
      if (!kl || !kl.animated(id)) return false;
      kl.setAtFrame(id, value);
      return true;
    },
    onFrame(s) {
      if (!kl) return;
      kl.draw();
      syncAnimated(s);
    },
    onClip() {
      if (kl) kl.reset();
    },
    onControls: syncAnimated,
  };

  const screen = app.studio.create({ prefix: 'zs', product: 'zyrnshift', label: 'Timeshift', startLook: 0, LABEL, GROUP, FACTS, range: true, hooks });
  screen.keyline = () => kl;
  screen.withKeys = withKeys;
  screen.syncAnimated = () => syncAnimated(screen);
  app.studio.screens.zs = screen;
  screen.refresh();
})();
