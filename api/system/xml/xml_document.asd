// sprax.xml: the older, DOM-like XML classes. XMLNode is a node of a mutable
// tree with public sibling, parent and child links; XMLDocument, the root,
// parses text into a tree and prints it back; XMLNodeType names the node
// types. XMLParser and XMLTag (package-internal, native:
// api/system/xml/xml_parser_objects.h) hand the document one token at a
// time from the VM's XML tokenizer. The compiled halves are in
// xml_document_compiled.cpp; XMLNode's class object owns escapeXML.

package sprax.xml {

public final class XMLNodeType {
    public static const ELEMENT_NODE:uint = 1;
    public static const TEXT_NODE:uint = 3;
    public static const CDATA_NODE:uint = 4;
    public static const PROCESSING_INSTRUCTION_NODE:uint = 7;
    public static const COMMENT_NODE:uint = 8;
    public static const DOCUMENT_TYPE_NODE:uint = 10;
    public static const XML_DECLARATION:uint = 13;
}

[native(cls="XMLNodeClass")]
public class XMLNode {
    public var nodeType:uint;
    public var previousSibling:XMLNode;
    public var nextSibling:XMLNode;
    public var parentNode:XMLNode;
    public var firstChild:XMLNode;
    public var lastChild:XMLNode;
    private var _childNodes:Array;
    private var _attributes:Object;
    public var nodeName:String;
    public var nodeValue:String;

    public function XMLNode(type:uint, value:String);
    private function init(type:uint, value:String):void;

    public function hasChildNodes():Boolean;
    public function get childNodes():Array;
    public function get attributes():Object;
    public function set attributes(value:Object):void;
    public function cloneNode(deep:Boolean):XMLNode;
    public function removeNode():void;
    public function insertBefore(node:XMLNode, before:XMLNode):void;
    public function appendChild(node:XMLNode):void;
    public function toString():String;
    public function getNamespaceForPrefix(prefix:String):String;
    public function getPrefixForNamespace(ns:String):String;
    public function get localName():String;
    public function get prefix():String;
    public function get namespaceURI():String;

    [native] private static function escapeXML(value:String):String;
}

public class XMLDocument extends XMLNode {
    public var xmlDecl:Object = null;
    public var docTypeDecl:Object = null;
    public var idMap:Object;
    public var ignoreWhite:Boolean = false;

    private static const kNoError:int = 0;
    private static const kEndOfDocument:int = -1;
    private static const kUnterminatedCdata:int = -2;
    private static const kUnterminatedXmlDeclaration:int = -3;
    private static const kUnterminatedDoctypeDeclaration:int = -4;
    private static const kUnterminatedComment:int = -5;
    private static const kMalformedElement:int = -6;
    private static const kOutOfMemory:int = -7;
    private static const kUnterminatedAttributeValue:int = -8;
    private static const kUnterminatedElement:int = -9;
    private static const kElementNeverBegun:int = -10;

    public function XMLDocument(source:String = null);
    public function createElement(name:String):XMLNode;
    public function createTextNode(text:String):XMLNode;
    public function parseXML(source:String):void;
    override public function toString():String;
}

[native(cls="XMLParserClass", instance="XMLParserObject")]
final class XMLParser {
    [native] public function startParse(source:String, ignoreWhite:Boolean):void;
    [native] public function getNext(tag:XMLTag):int;
}

[native(cls="XMLTagClass", instance="XMLTagObject")]
final class XMLTag {
    [native] public function get type():uint;
    [native] public function set type(value:uint):void;
    [native] public function get empty():Boolean;
    [native] public function set empty(value:Boolean):void;
    [native] public function get value():String;
    [native] public function set value(v:String):void;
    [native] public function get attrs():Object;
    [native] public function set attrs(value:Object):void;
}

}
