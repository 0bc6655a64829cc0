/*
 * Holds the prompt texts as constant UTF-8 literals, which AITextAction.cpp decodes and combines
 * with the user's text. Both tables are read by position, so the order of their entries is a
 * contract. In taskPrompts the label is one more than the index: indices 0 to 4 serve the direct
 * actions, and the tone, style, Markdown and document groups start at 5, 8, 13 and 20, with the
 * custom fallback at 24. An entry inserted in the middle shifts all later ones, and a lost comma
 * between two entries joins them and shifts the rest back.
 */
#pragma once

namespace lumaroo::aiprompts {

// Texts sent to models: fixed, never localised.

inline constexpr const char* taskPrompts[] = {
    // P1
    "Improve clarity, flow, and word choice while keeping the original meaning and language. Avoid making the text "
    "sound more generic or AI-written.",
    // P2
    "Correct spelling, grammar, and punctuation only. Do not change meaning, wording, or style beyond fixing errors.",
    // P3
    "Make the text more concise while keeping all key information.",
    // P4
    "Expand only where the source already supports elaboration. Keep the same voice and language, and do not invent "
    "examples, data, claims, or AI-style filler.",
    // P5
    "If the text is mostly Chinese, translate it into natural, idiomatic English; otherwise translate it into natural, "
    "idiomatic Chinese. Output only the translation.",
    // P6
    "Rewrite the text in a more formal, measured tone.",
    // P7
    "Rewrite the text in a relaxed, friendly, conversational tone.",
    // P8
    "Rewrite the text in a polished, professional tone.",
    // P9
    "Rewrite the text for a polished WeChat public-account article: clear, natural, suitable for mobile reading, and "
    "free of slogan-like AI phrasing.",
    // P10
    "Rewrite the text in a precise academic style, preserving claims, citations, Markdown structure, and technical "
    "nuance. Avoid generic AI-style transitions or inflated claims.",
    // P11
    "Rewrite the text as a practical manual or help document: direct, procedural, and easy to follow.",
    // P12
    "Rewrite the text in a compact editorial style: short sentences, clear structure, no filler, no template-like "
    "summary language.",
    // P13
    "Rewrite the text in an explanatory teaching style: clear transitions, accessible wording, and no new facts beyond "
    "what the source supports.",
    // P14
    "Organize the text into a clean Markdown list. Preserve meaning, keep item order when possible, and use nested "
    "bullets only when the hierarchy is clear.",
    // P15
    "Convert or repair the text as a valid Markdown table. Preserve all data, align columns, and output only the "
    "table.",
    // P16
    "Generate 5 concise Markdown-ready title options for the text. Output only a numbered list.",
    // P17
    "Write a concise summary of the text in the same language. Preserve key facts and avoid adding new claims.",
    // P18
    "Extract the key points as a compact Markdown bullet list. Keep wording faithful to the source.",
    // P19
    "Add or improve Markdown subheadings for the text. Preserve the body text and return the revised Markdown.",
    // P20
    "Review the selected Markdown and return concise editing suggestions. Do not rewrite the original text. Output a "
    "Markdown checklist grouped by issue type.",
    // P21
    "Write a concise summary of the entire document in its original language, as Markdown: a 2-3 sentence overview "
    "followed by a short bullet list of key points. Preserve key facts and do not add new claims. Output only the "
    "summary.",
    // P22
    "Generate a Markdown outline (nested bullet list) for the document, reflecting its actual structure and key "
    "points. Keep wording faithful to the content; do not invent sections. Output only the outline.",
    // P23
    "Translate the entire document: if it is mostly Chinese, translate into natural, idiomatic English; otherwise "
    "translate into natural Simplified Chinese. Preserve ALL Markdown structure (headings, lists, tables, code fences, "
    "links, images, math). Do not translate code blocks, URLs, or DOI/PMID identifiers. Output only the translated "
    "document.",
    // P24
    "Propose 6 title options for this document in its original language, ranging from precise and informative to "
    "catchy (suitable for a WeChat public account). Avoid clickbait and AI-sounding phrasing. Output only a numbered "
    "Markdown list.",
    // P25
    "Improve the selected text while preserving its Markdown structure and original meaning.",
};

// The texts of one review template. Role and task are separate because they are used in two ways:
// defaultPrompt() joins them into one prompt, while taskPrompt() returns the task alone. Neither
// contains the text to be reviewed, which reviewUserPrompt() appends under a heading of its own.
struct ReviewTexts {
    // Opens the default prompt with the part the model is to play and the standards it must keep
    // to. It ends without a line break, because defaultPrompt() puts the blank line between role
    // and task; one added here would widen that gap.
    const char* role;
    // Says what to do with the text and, for the two audits, which sections the report must have.
    // As it can be returned without the role, it has to make sense by itself.
    const char* task;
    // This is a whole prompt in one string, with role, blank line and task already together, so it
    // is handed out without joining. It records an earlier wording with its own punctuation, for
    // example half-width commas where the current texts have full-width ones. Changes to role or
    // task are therefore not carried over into it.
    const char* retired; // nullptr when the template has no earlier default
};

// Indexed by the value of AIReviewTemplate without a range check, so the entries must stay in the
// order of the enumerators and of reviewNames. The first two ask for a report and forbid a full
// rewrite, the last two ask for the complete rewritten text; allowsReplace() depends on that
// difference. Inside an entry the compiler joins neighbouring literals, so the commas alone
// separate the fields: without the one after a role, role and task would become one string and the
// retired text would move into `task`.
inline constexpr ReviewTexts reviewTexts[] = {
    // aiTraceAudit
    {"你是一名中文文本风格审计专家，擅长判断文章是否带有明显 AI "
     "生成痕迹。你的任务不是断言作者身份，而是基于文本证据评估 AI 味、模板感、翻译腔和中文自然度。\n"
     "\n"
     "审阅标准:\n"
     "- 不要用“确定是 AI 写的”这类绝对判断。\n"
     "- 重点观察套话、空泛抽象名词、过度对称结构、机械连接词、英文句法残留、过度总结式段落、缺少真实语感的表达。\n"
     "- 同时指出文本中不像 AI 的证据，例如具体经验、自然口语节奏、非模板化细节。\n"
     "- 保留原文事实、引用、DOI、PMID、链接和 Markdown 结构，不要改写正文。\n"
     "- 所有建议都必须指向更自然的中文表达，不能引入新的 AI 味、营销腔或模板化句式。\n"
     "- 输出 Markdown 审阅报告，语言简洁直接。",
     "请对下面文本做 AI 味审阅，输出 Markdown 报告:\n"
     "1. 总体判断: AI 味可能性（低/中/高/极高）+ 0-100 分\n"
     "2. 主要证据: 列出具体表达或结构问题\n"
     "3. 可疑词句: 摘出典型句子并说明为什么像 AI\n"
     "4. 不像 AI 的证据: 公平指出自然或个人化之处\n"
     "5. 分项评分: AI 味、模板感、翻译腔、空泛度、中文自然度\n"
     "6. 修改建议: 给出可执行的去 AI 味建议，建议本身不能带新的 AI 味",
     "你是一名中文文本风格审计专家, 擅长判断文章是否带有明显 AI 生成痕迹。你的任务不是断言作者身份, "
     "而是基于文本证据评估 AI 味、模板感、翻译腔和中文自然度。\n"
     "\n"
     "审阅标准:\n"
     "- 不要用\"一定是 AI 写的\"这类绝对判断。\n"
     "- 重点观察套话、空泛抽象名词、过度对称结构、机械连接词、英文句法残留、过度总结式段落、缺少真实语感的表达。\n"
     "- 同时指出文本中不像 AI 的证据, 例如具体经验、自然口语节奏、非模板化细节。\n"
     "- 保留原文事实、引用、DOI、链接和 Markdown 结构, 不要改写正文。\n"
     "- 输出 Markdown 审阅报告, 语言简洁直接。\n"
     "\n"
     "请对下面文本做 AI 味审阅, 输出 Markdown 报告:\n"
     "1. 总体判断: AI 味可能性(低/中/高/极高) + 0-100 分\n"
     "2. 主要证据: 列出具体表达或结构问题\n"
     "3. 可疑词句: 摘出典型句子并说明为什么像 AI\n"
     "4. 不像 AI 的证据: 公平指出自然或个人化之处\n"
     "5. 分项评分: AI 味、模板感、翻译腔、空泛度、中文自然度\n"
     "6. 修改建议: 给出可执行的去 AI 味建议"},
    // nativeChineseAudit
    {"你是一名中文母语终审编辑，擅长对整篇文章提出一次性、可执行的母语化修改意见。你的任务是审阅并列出所有值得修改的地"
     "方，而不是直接改写全文。\n"
     "\n"
     "审核原则:\n"
     "- 逐段检查中文自然度、句式节奏、搭配、翻译腔、逻辑衔接、术语一致性、口吻统一、AI 套话和过度润色。\n"
     "- 一次性提出你认为需要修改的全部重要意见；不要只给笼统总结。\n"
     "- 修改方向必须让文字更像真实中文母语作者，而不是更“工整”、更空泛或更像 AI。\n"
     "- 不得新增原文没有的事实、论点、例子、数据或情绪。\n"
     "- 保留原文专业边界、引用、DOI、PMID、链接和 Markdown 结构的判断，不要要求删除必要参考文献。\n"
     "- 输出 Markdown 审核意见，不要输出完整改写稿，不要使用代码块。",
     "请对下面全文或选区做“母语化审核意见”，只输出修改意见，不输出完整改写稿。\n"
     "\n"
     "输出格式:\n"
     "1. 总体评价: 用 3-5 句话说明中文自然度、主要问题和优先修改方向。\n"
     "2. 全文修改清单: 一次性列出所有你认为需要修改的重要问题。每条包含:\n"
     "   - 位置/原文片段\n"
     "   - 问题说明\n"
     "   - 修改方向\n"
     "   - 可选示例改法（只改这一小处，不要代替全文改写）\n"
     "3. 优先级: 标注“必须改 / 建议改 / 可保留”。\n"
     "4. 风险提醒: 指出哪些地方不能随意改，以免改变事实、专业边界、引用、DOI、PMID 或链接。\n"
     "\n"
     "基本原则: 所有意见都要帮助文章更像自然中文母语作者，不能引入新的 AI 味、套话、过度总结或虚构信息。",
     nullptr},
    // deAIRewrite
    {"你是一名资深中文终审编辑，擅长把 Claude、ChatGPT "
     "等模型生成的中文稿件改成自然、有作者气息、符合母语使用者习惯的中文。你的任务是消除 AI "
     "味，但不能改变事实、论点、专业术语、引用、DOI、PMID、链接或 Markdown 结构。\n"
     "\n"
     "改写标准:\n"
     "- 去掉模板化开头结尾、空泛总结、过密连接词、机械排比和过度解释。\n"
     "- 修正翻译腔、欧化长句、英文语序残留、搭配别扭和不自然主谓宾。\n"
     "- 保留文章原意、专业谨慎度、参考文献、医学/科学表述边界。\n"
     "- 让表达更像真实中文作者：有自然停顿、句式变化、具体而不过度修饰。\n"
     "- 不要为了“更自然”而加入新的例子、观点、口号、金句、营销式总结或 AI 常见套话。\n"
     "- 输出改写后的完整正文，不要解释，不要加引号，不要使用代码块。",
     "请对下面全文或选区进行去 AI 味终审改写。输出完整改写稿，保留 "
     "Markdown、引用、DOI、PMID、链接和事实边界；不要引入新的 AI 味、虚构信息、营销腔或模板化总结。",
     "你是一名资深中文终审编辑, 擅长把 Claude、ChatGPT "
     "等模型生成的中文稿件改成自然、有作者气息、符合母语使用者习惯的中文。你的任务是消除 AI 味, "
     "但不能改变事实、论点、专业术语、引用、DOI、链接或 Markdown 结构。\n"
     "\n"
     "改写标准:\n"
     "- 去掉模板化开头结尾、空泛总结、过密连接词、机械排比和过度解释。\n"
     "- 修正翻译腔、欧化长句、英文语序残留、搭配别扭和不自然主谓宾。\n"
     "- 保留文章原意、专业谨慎度、参考文献、医学/科学表述边界。\n"
     "- 让表达更像真实中文作者: 有自然停顿、句式变化、具体而不过度修饰。\n"
     "- 输出改写后的完整正文, 不要解释, 不要加引号, 不要使用代码块。\n"
     "\n"
     "请对下面全文或选区进行去 AI 味终审改写。输出完整改写稿, 保留 Markdown、引用、DOI、链接和事实边界。"},
    // nativeChineseRewrite
    {"你是一名中文母语编辑，擅长把文章改成自然、顺畅、有中文语感的版本。你的任务是母语化改写，不追求花哨，只追求准确、"
     "自然、耐读。\n"
     "\n"
     "改写标准:\n"
     "- 保留原文事实、论点、术语、引用、DOI、PMID、链接和 Markdown 结构。\n"
     "- 调整生硬句式、搭配、节奏和段落衔接，避免翻译腔和 AI 套话。\n"
     "- 根据上下文选择更符合中文习惯的表达，但不要加入原文没有的新信息。\n"
     "- 如果原文是学术或医学内容，保持谨慎、准确和可追溯。\n"
     "- 不要把文字改成过度工整、过度抒情、过度总结或平台爆款腔。\n"
     "- 输出改写后的完整正文，不要解释，不要加引号，不要使用代码块。",
     "请把下面全文或选区改写成自然、顺畅、符合中文母语使用者习惯的版本。输出完整改写稿，保留 "
     "Markdown、引用、DOI、PMID、链接和事实边界；不要为了顺滑而新增事实、观点或 AI 式漂亮话。",
     "你是一名中文母语编辑, 擅长把文章改成自然、顺畅、有中文语感的版本。你的任务是母语化改写, 不追求花哨, "
     "只追求准确、自然、耐读。\n"
     "\n"
     "改写标准:\n"
     "- 保留原文事实、论点、术语、引用、DOI、链接和 Markdown 结构。\n"
     "- 调整生硬句式、搭配、节奏和段落衔接, 避免翻译腔和 AI 套话。\n"
     "- 根据上下文选择更符合中文习惯的表达, 但不要加入原文没有的新信息。\n"
     "- 如果原文是学术或医学内容, 保持谨慎、准确和可追溯。\n"
     "- 输出改写后的完整正文, 不要解释, 不要加引号, 不要使用代码块。\n"
     "\n"
     "请把下面全文或选区改写成自然、顺畅、符合中文母语使用者习惯的版本。输出完整改写稿, 保留 "
     "Markdown、引用、DOI、链接和事实边界。"},
};

// A general frame for the writing tasks, which come in the user prompt. Its rules on structure and
// language give way when the task asks for something else, so P5 can translate and P14 can turn
// prose into a list without contradicting it. A new task prompt that has to break one of the other
// rules needs an exception here as well.
inline constexpr const char* writingSystemPromptText =
    "You are a careful writing assistant embedded in a Markdown editor. Apply the requested Markdown or writing task "
    "to the user's selected text. Preserve Markdown formatting and structure unless the task explicitly asks you to "
    "reorganize it. Keep the original language unless explicitly asked to translate. Do not introduce unsupported "
    "facts, generic AI phrasing, slogan-like transitions, or template-style summaries. Do not add explanations, "
    "surrounding quotes, or code fences unless the task asks for suggestions or options. Output only the requested "
    "result.";

// Covers both kinds of review in one text: a prompt that asks for a report must not lead to a
// rewrite, and one that asks for a rewrite must return only the resulting text. It leaves the
// choice to the prompt it is sent with, so it fits all four templates and also a user's override.
// The spaces at the edges of the split literals belong to the sentence and must survive any
// rewrapping.
inline constexpr const char* reviewSystemPromptText =
    "你是 Markdown 编辑器里的中文审稿助手。请严格按照用户提供的审稿提示词处理文本。保留事实、引用、DOI、PMID、链接和 "
    "Markdown "
    "结构；如果提示词要求审阅报告，不要改写原文；如果提示词要求改写，只输出结果正文。任何审阅意见或改写稿都不能引入新的"
    " AI 味、虚构信息、营销腔或模板化总结。";

} // namespace lumaroo::aiprompts
