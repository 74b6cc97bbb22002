#pragma once

#include <expat.h>
#include <set>
#include <string>
#include <string_view>

namespace folio::pubdoc::test {

// Checks that a scene is well-formed XML, that every url(#id) names an element that came before it, and that no
// attribute holds a number written as "nan" or "inf" (picture data and font names aside).
struct SceneCheck {
    std::set<std::string> ids;
    std::string problem;

    static void start(void* data, const XML_Char* name, const XML_Char** attributes)
    {
        auto* self = static_cast<SceneCheck*>(data);
        (void)name;
        for (int i = 0; attributes[i]; i += 2) {
            std::string_view value = attributes[i + 1];
            for (std::size_t at = value.find("url(#"); at != std::string_view::npos; at = value.find("url(#", at + 1)) {
                auto end = value.find(')', at);
                std::string id(value.substr(at + 5, end - at - 5));
                if (!self->ids.count(id) && self->problem.empty())
                    self->problem = "url(#" + id + ") used before it is defined";
            }
        }
        for (int i = 0; attributes[i]; i += 2) {
            std::string_view attribute = attributes[i], value = attributes[i + 1];
            bool free_text = attribute.ends_with("href") || attribute == "font-family";
            if (!free_text && (value.find("nan") != value.npos || value.find("inf") != value.npos)
                && self->problem.empty())
                self->problem = std::string(attribute) + "=\"" + std::string(value) + "\" is not a finite number";
        }
        for (int i = 0; attributes[i]; i += 2) {
            if (std::string_view(attributes[i]) == "id")
                self->ids.insert(attributes[i + 1]);
        }
    }

    static std::string check(const std::string& scene)
    {
        SceneCheck state;
        XML_Parser parser = XML_ParserCreate("UTF-8");
        XML_SetUserData(parser, &state);
        XML_SetStartElementHandler(parser, &SceneCheck::start);
        if (XML_Parse(parser, scene.data(), static_cast<int>(scene.size()), 1) == XML_STATUS_ERROR) {
            state.problem = std::string("not well-formed XML: ") + XML_ErrorString(XML_GetErrorCode(parser))
                + " at line " + std::to_string(XML_GetCurrentLineNumber(parser));
        }
        XML_ParserFree(parser);
        return state.problem;
    }
};

// Empty when the scene is well-formed XML in which every url(#id) names an element written before it and no
// number is "nan" or "inf"; otherwise what is wrong.
inline std::string scene_problem(const std::string& scene)
{
    return SceneCheck::check(scene);
}

} // namespace folio::pubdoc::test
