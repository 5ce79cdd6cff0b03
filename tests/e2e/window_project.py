"""Writes a project file for a video, as a user's saved project would read, with its probe record
and six Japanese and Korean cues (translated but one, two lines in one, a speaker in one).

    window_project.py <video> <project file>
"""
import json
import os
import subprocess
import sys

video, out = sys.argv[1], sys.argv[2]
probe = json.loads(subprocess.run(
    ['ffprobe', '-v', 'error', '-print_format', 'json', '-show_format', '-show_streams', video],
    capture_output=True, check=True).stdout)
streams = []
for s in probe['streams']:
    kind = s['codec_type']
    tags = s.get('tags', {})
    fps = None
    if kind == 'video':
        num, den = s['avg_frame_rate'].split('/')
        fps = float(num) / float(den)
    streams.append({
        'index': s['index'], 'kind': kind, 'codec': s['codec_name'], 'codec_long': s.get('codec_long_name'),
        'language': tags.get('language'), 'title': tags.get('title'), 'width': s.get('width'),
        'height': s.get('height'), 'fps': fps, 'channels': s.get('channels'),
        'sample_rate': int(s['sample_rate']) if 'sample_rate' in s else None, 'bit_rate': None,
        'is_default': bool(s['disposition']['default']), 'is_forced': bool(s['disposition']['forced']),
        'text_based': kind == 'subtitle'})
fmt = probe['format']
info = {
    'path': video, 'file_name': os.path.basename(video), 'size_bytes': os.path.getsize(video),
    'duration_sec': float(fmt['duration']), 'format_name': fmt['format_name'],
    'bit_rate': int(fmt['bit_rate']) if 'bit_rate' in fmt else None, 'streams': streams}
texts = [
    ('こんにちは、世界', '안녕하세요, 세계', None),
    ('今日はいい天気ですね。\n散歩に行きましょう', '오늘은 날씨가 좋네요.\n산책하러 가요', '話者A'),
    ('ありがとうございました', None, None),
    ('長い長い台詞がここに入ります、画面の幅を超えるかどうか確かめるための文章です。',
     '긴 대사가 여기에 들어갑니다. 화면 너비를 넘는지 확인하기 위한 문장입니다.', None),
    ('「山根」（ため息）', '「야마네」(한숨)', None),
    ('終わり', '끝', None),
]
cues = [{'id': i + 1, 'start_ms': i * 1300, 'end_ms': i * 1300 + 1200, 'text': a, 'translation': b, 'speaker': c}
        for i, (a, b, c) in enumerate(texts)]
project = {
    'schema_version': 1, 'name': '견본 프로젝트 日本語 — 아주 긴 이름이 잘리는지 보기 위한 프로젝트',
    'created_at_ms': 1700000000000, 'updated_at_ms': 1700000000000, 'video': info,
    'source_language': 'ja', 'target_language': 'ko', 'cues': cues}
with open(out, 'w', encoding='utf-8') as f:
    json.dump(project, f, ensure_ascii=False, indent=2)
